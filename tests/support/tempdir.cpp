#include "support/tempdir.h"

#include <QFile>
#include <QFileInfo>

namespace morvane::test {

QString TempDir::write(const QString& name, const QByteArray& bytes) const {
    const QString path = file(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

QByteArray TempDir::read(const QString& name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sharedTestData(const QString& relative) {
    const QString base = qEnvironmentVariable("MORVANE_SHARED_DIR");
    const QString path = base + u'/' + relative;
    return !base.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

} // namespace morvane::test
