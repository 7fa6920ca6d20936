/*
 * Builds the database path from the command line, the guide's path and the message and version
 * texts, and runs the quit question, which saves the settings only after a Yes. No function here
 * keeps state between calls.
 */
#include "app/frame.h"

#include "common/prompt.h"
#include "settings/settings.h"

#ifndef MORVANE_VERSION
#define MORVANE_VERSION "0"
#endif

namespace morvane {

QString commandLinePath(const QStringList& argumentsAfterProgram) {
    QString path = argumentsAfterProgram.join(u' ');
    qsizetype first = 0;
    qsizetype last = path.size();
    // Only blanks are trimmed, so a tab stays. The arguments " a" and "b " join to " a b ", first
    // stops at 1 and last at 4, and the path is "a b". With nothing but blanks both meet and the
    // path is empty.
    while (first < last && path[first] == u' ')
        ++first;
    while (last > first && path[last - 1] == u' ')
        --last;
    return path.sliced(first, last - first);
}

bool confirmQuit(Prompt& prompt, const Settings& settings, const QString& appDir) {
    if (!prompt.ask(titles::Notice, QuitQuestion, Prompt::Icon::Question))
        return false;
    saveSettings(settings, appDir);
    return true;
}

QString helpFilePath(const QString& appDir) {
    if (appDir.endsWith(u'/'))
        return appDir + QStringLiteral("Morvane.html");
    return appDir + QStringLiteral("/Morvane.html");
}

QString helpFailedMessage(const QString& helpFile) {
    return QStringLiteral("执行 \"%1\" 错误！").arg(helpFile);
}

QString versionText() {
    return QStringLiteral("Morvane 研究数据管理系统\n版本 %1\nMorvane 开发组\n2024-2025")
        .arg(QStringLiteral(MORVANE_VERSION));
}

} // namespace morvane
