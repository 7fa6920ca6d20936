#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

class Prompt;
struct Settings;

// The database path of the command line: the arguments after the program,
// joined by blanks, with blanks removed at both ends. Nothing else is done to
// it: quotes stay, several words are one path.
QString commandLinePath(const QStringList& argumentsAfterProgram);

inline const QString QuitQuestion = QStringLiteral("确实要退出Morvane系统吗？");

// The quit question. On Yes writes the settings file (a failed write is
// ignored: the program still ends) and returns true; on No changes nothing.
bool confirmQuit(Prompt& prompt, const Settings& settings, const QString& appDir);

// The user guide beside the program: application folder + "Morvane.html",
// without a doubled separator when the folder is the root.
QString helpFilePath(const QString& appDir);
// The message when the guide cannot be shown.
QString helpFailedMessage(const QString& helpFile);

// The text of the version box.
QString versionText();

} // namespace morvane
