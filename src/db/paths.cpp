/*
 * Derives the names of the files and folders that belong to a database path and checks where they
 * lie on disk. splitFilePath works on the text alone, and the side paths are built from its parts.
 * isOwnAttributeFile and linkedFileFolder also ask the file system and compare resolved paths,
 * because different texts can name one place.
 */
#include "db/paths.h"

#include "common/regularfile.h"
#include "engine/engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

// The absolute path with every link resolved as far as the path exists; the
// part that does not exist yet is added to the resolved rest as it is. Empty
// when a link leads nowhere.
QString resolvedPath(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QFileInfo info(clean);
    if (info.exists() || info.isSymLink())
        return info.canonicalFilePath(); // empty for a dangling link
    // Each call climbs one folder, and the climb ends at the root, which is its own parent. If
    // /data links to /srv/d and holds no x, /data/x gives /srv/d/x.
    const QString parent = info.path();
    if (parent == clean)
        return clean;
    const QString resolvedParent = resolvedPath(parent);
    return resolvedParent.isEmpty() ? QString() : resolvedParent + u'/' + info.fileName();
}

} // namespace

SplitPath splitFilePath(const QString& path) {
    SplitPath s;
    if (path.isEmpty())
        return s;
    qsizetype slash = path.size() - 1;
    while (slash >= 0 && !isSeparator(path[slash]))
        --slash;
    s.folder = path.first(slash + 1);
    s.fileName = path.sliced(slash + 1);
    // Only dots in the file name count: "d.1\study.v2.mdb" gives the base name "study.v2" and the
    // extension ".mdb", and "d.1\study" has no extension.
    qsizetype dot = s.fileName.lastIndexOf(u'.');
    if (dot < 0) {
        s.baseName = s.fileName;
    } else {
        s.baseName = s.fileName.first(dot);
        s.extension = s.fileName.sliced(dot);
    }
    return s;
}

QString databaseSidePath(const QString& path, int mode) {
    SplitPath s = splitFilePath(path);
    auto side = [&] {
        QString folder = s.folder;
        if (folder.isEmpty() || !isSeparator(folder.back()))
            folder += u'/';
        return folder + s.baseName;
    };
    switch (mode) {
    case 0:
        return side();
    case 1:
        return side() + QStringLiteral(".ini");
    case 2:
        return s.extension;
    default:
        return s.folder;
    }
}

// Adds no separator, so a bare "study.mdb" gives "study.ini" in the working folder, where mode 1
// of databaseSidePath gives "/study.ini".
QString attributeFilePath(const QString& path) {
    SplitPath s = splitFilePath(path);
    return s.folder + s.baseName + QStringLiteral(".ini");
}

bool isOwnAttributeFile(const QString& databasePath) {
    // The name alone decides here, so this also holds for a database not made yet.
    if (splitFilePath(databasePath).extension.compare(u".ini", Qt::CaseInsensitive) == 0)
        return true;
    const QFileInfo database(databasePath);
    const QFileInfo attributes(attributeFilePath(databasePath));
    // Both must exist before the comparison: canonicalFilePath is empty for a missing file, and
    // two empty texts would count as the same file.
    return database.exists() && attributes.exists() &&
           database.canonicalFilePath() == attributes.canonicalFilePath();
}

Result<QString> linkedFileFolder(const QString& databasePath, const QString& table) {
    if (databasePath.isEmpty())
        return Result<QString>::failure(
            QStringLiteral("这个研究没有指定存放关联文件的文件夹（研究文件所在的文件夹，"
                           "或连接文字中的 files=文件夹），不能使用数据表 %1 的关联文件。")
                .arg(table));
    if (!engine::isValidName(table))
        return Result<QString>::failure(
            QStringLiteral("数据表名称“%1”不合法（名称不能为空、不能以空格开头、"
                           "不能超过64个字符，也不能含有 / \\ [ ] .. 或控制字符），"
                           "不能使用它的关联文件。")
                .arg(table));
    const QString folder = databaseSidePath(databasePath, 0) + u'_' + table;
    // Checked on the "/" form: both separators divide folders here.
    auto slashes = [](QString path) { return path.replace(u'\\', u'/'); };
    const QString resolved = resolvedPath(slashes(folder));
    // The added "." turns an empty folder into the working folder; "/d/" becomes "/d/.", which is
    // cleaned to "/d".
    const QString databaseFolder = resolvedPath(slashes(splitFilePath(databasePath).folder) + u'.');
    // The resolved parent must be the database's folder itself. If /d/study_T links to /other/x,
    // the parent is /other and not /d, so the folder is refused.
    if (resolved.isEmpty() || databaseFolder.isEmpty() ||
        QFileInfo(resolved).path() != databaseFolder)
        return Result<QString>::failure(
            QStringLiteral("数据表 %1 的关联文件夹“%2”不在数据库所在的文件夹中，"
                           "不能使用它的关联文件。")
                .arg(table, folder));
    // The folder is returned as built, with its links and separators unchanged; the resolved form
    // serves only the check.
    return folder;
}

bool fileExistsLongerThan(const QString& path, qint64 minimumBytes) {
    // Opened without waiting, and only a regular file counts: a FIFO among
    // the linked files would wait for a writer for ever.
    const Result<int> opened = openRegularFile(path);
    if (!opened)
        return false;
    const int fd = *opened;
    struct stat st {};
    // Asks the open descriptor, so the size belongs to the very file that was opened. A file of
    // exactly minimumBytes does not count.
    const bool longer = ::fstat(fd, &st) == 0 && st.st_size > minimumBytes;
    ::close(fd);
    return longer;
}

} // namespace morvane
