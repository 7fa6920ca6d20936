#pragma once

#include <QString>

namespace morvane {

// The application settings, kept in "Morvane.ini" (section "Morvane") in the
// application folder between runs.
struct Settings {
    QString spssProgram;       // was SPSSProgram
    QString pictureExeFile;    // was PictureExeFile
    qint16 tableCanModify = 0; // was TableCanModify
    QString damicsExeFile;     // was DamicsExeFile
    QString psgExeFile;        // was PsgExeFile
    QString yhhExeFile;        // was YhhExeFile
    // Programs that stand in for the Windows automation servers and notepad;
    // empty means the desktop's opener.
    QString wordProcessor;
    QString spreadsheetProgram;
    QString textEditor;
    // "运行SPSS" hands the statistics program a labelled data file instead of
    // the text file.
    bool spssLabelledFile = false;
    // Hash records of the two words that unlock table changes (see
    // settings/adminwords.h). Read at start-up; only morvane-cli's set-admin-words
    // writes them, so a quit never puts back records the administrator replaced.
    QString adminWordHash1;
    QString adminWordHash2;
    // The code page that decodes the text of Jet 3 Access files ("GBK",
    // "CP1252"...); GBK when the settings file does not name one; an empty
    // value: what each file's header names. Read only: set by hand in the
    // settings file (morvane-cli takes --jet3-codepage).
    QString jet3Codepage; // key Jet3Codepage
    // The folder the user last took a file to link from: the viewer's add
    // dialog opens there. Empty: the user's pictures folder. Remembered by the
    // viewer, which is otherwise given the settings to read only.
    mutable QString pictureFolder; // key PictureFolder
    // Where backups of a database go (empty: the folder "备份" beside it) and
    // how many of each database's are kept (1 to 10000); set in the backups
    // window or by hand in the settings file.
    QString backupFolder; // key BackupFolder
    int backupCount = 10; // key BackupCount
};

inline const QString SettingsSection = QStringLiteral("Morvane");
inline const QString DefaultJet3Codepage = QStringLiteral("GBK");

// The settings file of an application folder.
QString settingsFilePath(const QString& appDir);
// The picture program's default: the full path of the first picture editor
// or viewer found on the program search path (GIMP, Krita, Pinta, gThumb,
// Shotwell, Eye of GNOME, Ristretto, Gwenview, ImageMagick's display), or
// empty when there is none.
QString defaultPictureProgram();

// Reads the settings file once. Missing file or key: the default (for
// spssProgram the value already in settings). spssProgram and pictureExeFile keep
// at most 119 bytes of GBK, the three device programs 127. A tableCanModify
// outside the 16-bit range reads as 0. A missing administrator word record is
// the default word's.
// Was LoadSettings.
void loadSettings(Settings& settings, const QString& appDir);

// Writes every setting but the administrator word records. Returns false when a write failed (the
// program ignores it).
// Was SaveSettings.
bool saveSettings(const Settings& settings, const QString& appDir);

} // namespace morvane
