#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace morvane::test {

// One run of morvane-cli with the given folder as its application and working folder.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline CliRun runCli(const QString& folder, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(MORVANE_CLI), QStringList{QStringLiteral("--app-dir"), folder} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace morvane::test
