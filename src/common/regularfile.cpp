#include "common/regularfile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

bool isRegularFile(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

Result<int> openRegularFile(const QString& path) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
    // waiting; the check after opening holds whatever the path was meanwhile.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return Result<int>::failure(error == ENOENT ? QStringLiteral("文件不存在")
                                    : error == EACCES
                                        ? QStringLiteral("没有读取权限")
                                        : QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result<int>::failure(QStringLiteral("不是普通文件"));
    }
    // Reads of a regular file never wait anyway; the flag goes for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Result<QByteArray> readRegularFile(const QString& path) {
    const Result<int> opened = openRegularFile(path);
    if (!opened)
        return Result<QByteArray>::failure(opened.error());
    const int fd = *opened;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Result<QByteArray>::failure(QStringLiteral("无法读取"));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return Result<QByteArray>::failure(file.errorString());
    }
    return bytes;
}

} // namespace morvane
