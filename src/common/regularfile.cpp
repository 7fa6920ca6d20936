#include "common/regularfile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

void tell(QString* why, const QString& text) {
    if (why)
        *why = text;
}

} // namespace

bool isRegularFile(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

int openRegularFile(const QString& path, QString* why) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
    // waiting; the check after opening holds whatever the path was meanwhile.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        tell(why, error == ENOENT   ? QStringLiteral("文件不存在")
                  : error == EACCES ? QStringLiteral("没有读取权限")
                                    : QString::fromLocal8Bit(std::strerror(error)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        tell(why, QStringLiteral("不是普通文件"));
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag goes for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> readRegularFile(const QString& path, QString* why) {
    const int fd = openRegularFile(path, why);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        tell(why, QStringLiteral("无法读取"));
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        tell(why, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

} // namespace morvane
