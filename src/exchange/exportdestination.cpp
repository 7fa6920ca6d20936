/*
 * Decides whether an export may write to a path, and writes files so that the destination changes
 * only by a final rename. The checks return a reason to show the user, empty when the path may be
 * written; they compare device and inode numbers or resolved paths, so that a guarded file is
 * recognised under another name. AtomicFile is used in the order open(), write(), commit(): the
 * data goes to a temporary beside the destination, a write error is held until commit(), and a
 * file not committed is removed by cancel(), at the latest in the destructor.
 */
#include "exchange/exportdestination.h"

#include "db/paths.h"
#include "engine/engine.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace morvane {

namespace {

using Identity = std::pair<dev_t, ino_t>;

// The file a path names, links followed: two names of one file (a link, a
// second hard link, "a/../a") give the same identity.
std::optional<Identity> identityOf(const QString& path) {
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

// A path that cannot be looked up has no identity and equals nothing, so two paths to the same
// file not made yet do not match here. Such a case needs resolvedPath().
bool sameFile(const QString& a, const QString& b) {
    const auto ia = identityOf(a);
    return ia && ia == identityOf(b);
}

// The absolute path with links resolved as far as the path exists, so that a
// file not made yet compares with a folder that is there.
QString resolvedPath(const QString& path) {
    // With /data a link to /mnt/d, a new /data/a.txt becomes /mnt/d/a.txt. If the folder is
    // missing too, the path is only made absolute and tidied as text.
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QFileInfo parent(info.absolutePath());
    if (parent.exists())
        return parent.canonicalFilePath() + u'/' + info.fileName();
    return QDir::cleanPath(info.absoluteFilePath());
}

// Why target cannot be written, leaving the open database and the rest of
// guarded aside; empty when it can.
QString placeRefusal(const QString& target) {
    if (target.isEmpty())
        return QStringLiteral("没有给出文件名。");
    const QByteArray name = QFile::encodeName(target);
    struct stat st;
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("这是一个文件夹。");
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("这是设备、管道或其他特殊文件，不是普通文件。");
        // Root may write any file: the file's own flags say whether it is meant to be.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK))
            return QStringLiteral("文件是只读的。");
    } else if (errno != ENOENT) {
        // Only a missing file goes on to the folder checks. Other errors, such as a folder on the
        // way that may not be searched, refuse the target at once.
        return systemErrorText(errno);
    }
    // The folder is taken after links are resolved, because that is where open() makes the
    // temporary and commit() renames it.
    const QString folder = QFileInfo(resolvedPath(target)).absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return QStringLiteral("文件夹 %1 不存在。").arg(folder);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("不能在文件夹 %1 中建立文件：%2").arg(folder, systemErrorText(errno));
    return {};
}

QString guardedRefusal(const QString& target, const GuardedFiles& guarded) {
    if (!guarded.database.isEmpty()) {
        if (sameFile(target, guarded.database))
            return QStringLiteral("这是当前打开的数据库。");
        if (sameFile(target, attributeFilePath(guarded.database)))
            return QStringLiteral("这是当前打开的数据库的字段属性文件。");
        // A file not made yet may still take the attribute file's name.
        if (resolvedPath(target) == resolvedPath(attributeFilePath(guarded.database)))
            return QStringLiteral("这是当前打开的数据库的字段属性文件。");
        const QString resolved = resolvedPath(target);
        for (const QString& table : guarded.tables) {
            const Result<QString> folder = linkedFileFolder(guarded.database, table);
            if (!folder)
                continue;
            const QString linked = resolvedPath(*folder);
            // The added slash keeps a neighbour with a longer name apart: /d/ab/x is not inside
            // /d/a, while /d/a/x is.
            if (resolved == linked || resolved.startsWith(linked + u'/'))
                return QStringLiteral("这是数据表 %1 的关联文件夹或其中的文件。").arg(table);
        }
    }
    if (!guarded.source.isEmpty() && sameFile(target, guarded.source))
        return QStringLiteral("这是导出所读的文件。");
    return {};
}

// The guarded files come first, so that a read-only database is reported as the open database and
// not merely as read-only.
QString refusalOf(const QString& target, const GuardedFiles& guarded) {
    QString why = guardedRefusal(target, guarded);
    return why.isEmpty() ? placeRefusal(target) : why;
}

} // namespace

QString systemErrorText(int err) {
    switch (err) {
    case ENOSPC:
        return QStringLiteral("磁盘已满。");
    case EDQUOT:
        return QStringLiteral("超出了磁盘配额。");
    case EFBIG:
        return QStringLiteral("文件超过了允许的大小。");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入的权限。");
    case EROFS:
        return QStringLiteral("所在的磁盘是只读的。");
    case EIO:
        return QStringLiteral("磁盘读写出错。");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在。");
    default:
        return QStringLiteral("系统错误 %1（%2）。")
            .arg(err)
            .arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

QString cannotWriteFile(const QString& path, const QString& why) {
    return QStringLiteral("不能写入文件 %1：%2").arg(path, why);
}

GuardedFiles guardedFilesOf(engine::Database& database) {
    GuardedFiles guarded;
    // What sits beside it: for a server study, nothing but its linked files.
    guarded.database = database.sidePath();
    const int count = database.tableDefCount();
    for (int i = 0; i < count; ++i)
        guarded.tables << database.tableName(i);
    return guarded;
}

QString exportDestinationRefusal(const QString& target, const GuardedFiles& guarded,
                                 bool withAttributeFile) {
    QString why = refusalOf(target, guarded);
    if (why.isEmpty() && withAttributeFile) {
        const QString attributes = attributeFilePath(target);
        if (const QString a = refusalOf(attributes, guarded); !a.isEmpty())
            why = QStringLiteral("要一同写入的字段属性文件 %1 不能写：%2").arg(attributes, a);
    }
    return why.isEmpty() ? QString() : QStringLiteral("不能导出到 %1：%2").arg(target, why);
}

AtomicFile::AtomicFile(const QString& destination, Creation creation)
    : destination_(destination), creation_(creation) {}

AtomicFile::~AtomicFile() {
    if (!done_)
        cancel();
}

Result<> AtomicFile::failure(int err) const {
    return Result<>::failure(cannotWriteFile(destination_, systemErrorText(err)));
}

// After a failure here done_ is set, so a later commit() reports a file that is not open and the
// destructor has nothing to remove.
Result<> AtomicFile::open() {
    if (const QString why = exportDestinationRefusal(destination_); !why.isEmpty()) {
        done_ = true;
        return Result<>::failure(why);
    }
    resolved_ = resolvedPath(destination_);
    const QFileInfo info(resolved_);
    // For /data/out.htm this gives /data/.out.htm.XXXXXX. Staying in the destination's folder
    // keeps the later rename within one file system, which rename() requires.
    const QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    std::string name(pattern.constData(), size_t(pattern.size()));
    // Here the caller gets a path and not an open handle. The file carries its final name inside a
    // temporary folder of its own, and commit() opens it by that path.
    if (creation_ == Creation::PathOnly) {
        if (!::mkdtemp(name.data())) {
            done_ = true;
            return failure(errno);
        }
        temporaryFolder_ = QFile::decodeName(name.c_str());
        temporaryPath_ = temporaryFolder_ + u'/' + info.fileName();
        return {};
    }
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        done_ = true;
        return failure(errno);
    }
    temporaryPath_ = QFile::decodeName(name.c_str());
    return {};
}

// One call may take only part of the data: if 6 of 10 bytes are accepted, the loop goes on with
// the last 4. An interrupted call is repeated, and one that takes nothing counts as a full disk.
// After the first error later calls write nothing, so no gap can arise.
bool AtomicFile::write(const char* data, size_t size) {
    while (size > 0 && errno_ == 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            errno_ = n < 0 ? errno : ENOSPC;
            break;
        }
        data += n;
        size -= size_t(n);
        written_ += n;
    }
    return errno_ == 0;
}

void AtomicFile::closeHandle() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Result<> AtomicFile::commit() {
    if (done_ || temporaryPath_.isEmpty())
        return Result<>::failure(cannotWriteFile(destination_, QStringLiteral("文件没有打开。")));
    auto failWith = [&](int err) {
        Result<> why = failure(err);
        cancel();
        return why;
    };
    if (errno_ != 0)
        return failWith(errno_);
    const QByteArray temporary = QFile::encodeName(temporaryPath_);
    const QByteArray resolved = QFile::encodeName(resolved_);
    int fd = fd_;
    // Without a handle of its own, the finished file is opened by path; reading rights are enough
    // for fchmod() and fsync().
    if (fd < 0 && (fd = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC)) < 0)
        return failWith(errno);
    // The replacement keeps the permissions of what it replaces; a new file
    // takes those every new file gets.
    struct stat old;
    mode_t mode;
    if (::stat(resolved.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // 0644, where mkostemp() alone would leave 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The data must be on the disk before the rename, or a crash could leave the destination's
    // name on an incomplete file. errno is saved next because closing may change it.
    const bool synced = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int syncError = errno;
    if (fd != fd_)
        ::close(fd);
    closeHandle();
    if (!synced)
        return failWith(syncError);
    // The rename goes to the resolved path, so a link given as the destination stays and the file
    // it leads to is replaced.
    if (::rename(temporary.constData(), resolved.constData()) != 0)
        return failWith(errno);
    done_ = true;
    if (!temporaryFolder_.isEmpty())
        QDir(temporaryFolder_).removeRecursively();
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(resolved_).absolutePath());
    // Failure is ignored here, since the new file is already in place.
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// Removes the temporary and leaves the destination alone. Setting done_ makes a later commit()
// fail.
void AtomicFile::cancel() {
    closeHandle();
    if (!temporaryFolder_.isEmpty())
        QDir(temporaryFolder_).removeRecursively();
    else if (!temporaryPath_.isEmpty())
        ::unlink(QFile::encodeName(temporaryPath_).constData());
    done_ = true;
}

} // namespace morvane
