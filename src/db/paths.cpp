#include "db/paths.h"

#include <QFile>

namespace morvane {

namespace {

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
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
    qsizetype dot = s.fileName.lastIndexOf(u'.');
    if (dot < 0) {
        s.baseName = s.fileName;
    } else {
        s.baseName = s.fileName.first(dot);
        s.extension = s.fileName.sliced(dot);
    }
    return s;
}

QString SplitFilePath(const QString& path, QString* fileName, QString* baseName,
                      QString* extension) {
    SplitPath s = splitFilePath(path);
    if (fileName)
        *fileName = s.fileName;
    if (baseName)
        *baseName = s.baseName;
    if (extension)
        *extension = s.extension;
    return s.folder;
}

QString DatabaseSidePath(const QString& path, int mode) {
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

QString AttributeFilePath(const QString& path) {
    SplitPath s = splitFilePath(path);
    return s.folder + s.baseName + QStringLiteral(".ini");
}

QString LinkedFileFolder(const QString& databasePath, const QString& table) {
    return DatabaseSidePath(databasePath, 0) + u'_' + table;
}

int NulTerminatedLength(QStringView text) {
    qsizetype nul = text.indexOf(QChar(u'\0'));
    return int(nul < 0 ? text.size() : nul);
}

bool FileExistsLongerThan(const QString& path, qint64 minimumBytes) {
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 size = file.size();
    file.close();
    return size > minimumBytes;
}

} // namespace morvane
