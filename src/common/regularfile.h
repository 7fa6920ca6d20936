#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

namespace morvane {

// Reading files whose names come from outside (settings, attribute files,
// linked files): only a regular file is read. A FIFO, a device or a socket at
// the path would make a plain open or read wait for ever, or read without end.

// Whether the path names a regular file (a symbolic link counts as what it
// points to).
bool isRegularFile(const QString& path);

// The whole file, opened without waiting and checked to be a regular file
// after opening; why not when the path is missing, not a regular file or
// cannot be read.
Result<QByteArray> readRegularFile(const QString& path);

// A file descriptor open for reading on a regular file, or why there is
// none. The caller closes it.
Result<int> openRegularFile(const QString& path);

} // namespace morvane
