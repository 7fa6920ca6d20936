#include "support/tempdir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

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
    if (!base.isEmpty() && QFileInfo::exists(path))
        return path;
    // A lone clone has no ../shared, and the tests that need it skip; CI has
    // it, so there its absence fails the test instead of skipping it unseen.
    if (qEnvironmentVariable("CI") == u"true")
        ADD_FAILURE() << "the shared test data " << relative.toStdString()
                      << " is absent (MORVANE_SHARED_DIR=" << base.toStdString() << ")";
    return {};
}

} // namespace morvane::test
