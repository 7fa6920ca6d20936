/*
 * Carries the application settings between a Settings object and the ini file in the application
 * folder. loadSettings fills every field, taking a default for a missing key and for numbers out
 * of range. saveSettings writes the fields back, except the administrator records and the code
 * page, which therefore stay in the file as they were set there. The two functions spell their key
 * names separately, so a renamed key has to change in both.
 */
#include "settings/settings.h"

#include "common/profile.h"
#include "settings/adminwords.h"

#include <QStandardPaths>
#include <limits>

namespace morvane {

namespace {

QString inFolder(const QString& appDir, const QString& name) {
    if (appDir.endsWith(u'/') || appDir.endsWith(u'\\'))
        return appDir + name;
    return appDir + u'/' + name;
}

// Buffers of the settings reads: the two programs' reads are told 120 bytes,
// the device programs' the whole 128-byte buffer.
constexpr int ProgramBuffer = 120;
constexpr int DeviceBuffer = 128;
// A record with 50000 iterations takes 13 + 5 + 32 + 64 characters and three separators, 117 in
// all, so it is read whole.
constexpr int RecordBuffer = 256;
// A folder path of any length the system allows.
constexpr int FolderBuffer = 4096;

QString readText(const QString& file, const QString& key, const QString& def, int buffer) {
    QString v = profile::readString(file, SettingsSection, key, def, buffer);
    // The cut applies to whatever readString returned, a default included.
    return v.first(nulTerminatedLength(v));
}

} // namespace

QString settingsFilePath(const QString& appDir) {
    return inFolder(appDir, QStringLiteral("Morvane.ini"));
}

QString defaultPictureProgram() {
    // The order is the preference: with both krita and display installed, krita is returned.
    static const char* const programs[] = {"gimp", "krita",     "pinta",    "gthumb", "shotwell",
                                           "eog",  "ristretto", "gwenview", "display"};
    for (const char* name : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

void loadSettings(Settings& s, const QString& appDir) {
    const QString file = settingsFilePath(appDir);
    // The field's current value is its own default, so loading again without this key keeps what
    // was there.
    s.spssProgram = readText(file, QStringLiteral("SPSSProgram"), s.spssProgram, ProgramBuffer);
    // The default is an argument, so the program search runs on each load, even when the file has
    // the key.
    s.pictureExeFile =
        readText(file, QStringLiteral("PictureExeFile"), defaultPictureProgram(), ProgramBuffer);
    // Read in 64 bits so that the range is tested before narrowing: 65537 cast straight to qint16
    // would become 1 and count as modifiable, while here it gives 0.
    qint64 canModify = profile::readInt(file, SettingsSection, QStringLiteral("TableCanModify"), 0);
    s.tableCanModify = canModify < std::numeric_limits<qint16>::min() ||
                               canModify > std::numeric_limits<qint16>::max()
                           ? 0
                           : qint16(canModify);
    s.damicsExeFile = readText(file, QStringLiteral("DamicsExeFile"), QString(), DeviceBuffer);
    s.psgExeFile = readText(file, QStringLiteral("PsgExeFile"), QString(), DeviceBuffer);
    s.yhhExeFile = readText(file, QStringLiteral("YhhExeFile"), QString(), DeviceBuffer);
    s.wordProcessor = readText(file, QStringLiteral("WordProcessor"), QString(), DeviceBuffer);
    s.spreadsheetProgram =
        readText(file, QStringLiteral("SpreadsheetProgram"), QString(), DeviceBuffer);
    s.textEditor = readText(file, QStringLiteral("TextEditor"), QString(), DeviceBuffer);
    // Any number but 0 counts as true; saveSettings writes only 1 or 0.
    s.spssLabelledFile =
        profile::readInt(file, SettingsSection, QStringLiteral("SPSSLabelledFile"), 0) != 0;
    s.adminWordHash1 = readText(file, adminwords::Key1, adminwords::Default1, RecordBuffer);
    s.adminWordHash2 = readText(file, adminwords::Key2, adminwords::Default2, RecordBuffer);
    // The code page of the program's users, unless the file names another.
    s.jet3Codepage =
        readText(file, QStringLiteral("Jet3Codepage"), DefaultJet3Codepage, DeviceBuffer);
    s.pictureFolder = readText(file, QStringLiteral("PictureFolder"), QString(), FolderBuffer);
    s.backupFolder = readText(file, QStringLiteral("BackupFolder"), QString(), FolderBuffer);
    // A count out of range falls back to 10, not to the nearest limit: 0 and 10001 both give 10.
    // The test comes before the cast to int.
    const qint64 count = profile::readInt(file, SettingsSection, QStringLiteral("BackupCount"), 10);
    s.backupCount = count < 1 || count > 10000 ? 10 : int(count);
}

bool saveSettings(const Settings& s, const QString& appDir) {
    const QString file = settingsFilePath(appDir);
    bool ok = true;
    auto put = [&](const char16_t* key, const QString& value) {
        // The write stands before "&& ok" so that it is tried even after an earlier failure; the
        // other way round, one failure would skip all later keys.
        ok = profile::writeString(file, SettingsSection, QStringView(key), value) && ok;
    };
    put(u"SPSSProgram", s.spssProgram);
    // A program found by the search at load is stored here like a chosen one, so later loads read
    // it from the file.
    put(u"PictureExeFile", s.pictureExeFile);
    put(u"TableCanModify", QString::number(s.tableCanModify));
    put(u"DamicsExeFile", s.damicsExeFile);
    put(u"PsgExeFile", s.psgExeFile);
    put(u"YhhExeFile", s.yhhExeFile);
    put(u"WordProcessor", s.wordProcessor);
    put(u"SpreadsheetProgram", s.spreadsheetProgram);
    put(u"TextEditor", s.textEditor);
    put(u"SPSSLabelledFile", s.spssLabelledFile ? QStringLiteral("1") : QStringLiteral("0"));
    put(u"PictureFolder", s.pictureFolder);
    put(u"BackupFolder", s.backupFolder);
    put(u"BackupCount", QString::number(s.backupCount));
    return ok;
}

} // namespace morvane
