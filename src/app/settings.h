#pragma once

#include <QString>

namespace morvane {

// The application settings, kept in "Morvane.ini" (section "Morvane") in the
// application folder between runs.
struct Settings {
    QString SPSSProgram;
    QString PictureExeFile;
    qint16 TableCanModify = 0;
    QString DamicsExeFile;
    QString PsgExeFile;
    QString YhhExeFile;
    // Programs that stand in for the Windows automation servers and notepad;
    // empty means the desktop's opener.
    QString WordProcessor;
    QString SpreadsheetProgram;
    QString TextEditor;
    // Hash records of the two words that unlock table changes (see
    // app/adminwords.h). Read at start-up; only morvane-cli's set-admin-words
    // writes them, so a quit never puts back records the administrator replaced.
    QString AdminWordHash1;
    QString AdminWordHash2;
};

inline const QString SettingsSection = QStringLiteral("Morvane");

// The settings file of an application folder.
QString SettingsFilePath(const QString& appDir);
// Application folder + "Pictora/vorlen.exe", the picture program's default.
QString DefaultPictureProgram(const QString& appDir);

// Reads the settings file once. Missing file or key: the default (for
// SPSSProgram the value already in settings). SPSSProgram and PictureExeFile keep
// at most 119 bytes of GBK, the three device programs 127. A TableCanModify
// outside the 16-bit range reads as 0. A missing administrator word record is
// the default word's.
void LoadSettings(Settings& settings, const QString& appDir);

// Writes every setting but the administrator word records. Returns false when a write failed (the
// program ignores it).
bool SaveSettings(const Settings& settings, const QString& appDir);

} // namespace morvane
