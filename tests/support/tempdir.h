#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace morvane::test {

// A fresh folder for one test, removed afterwards.
class TempDir {
public:
    TempDir() { dir_.setAutoRemove(true); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Writes bytes to a file in the folder and returns its path.
    QString write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir dir_;
};

// The shared folder of real Access files, or empty when it is absent.
QString sharedTestData(const QString& relative);

} // namespace morvane::test
