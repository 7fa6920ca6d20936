/*
 * Moves the settings between the Settings structure and one section of the ini file in the
 * application folder. LoadSettings() takes every text through readText() with a buffer size and a
 * default, and checks the range of the one number. SaveSettings() writes the same keys back except
 * the two administrator word records.
 */
#include "app/settings.h"

#include "app/adminwords.h"
#include "common/profile.h"

#include <limits>

namespace morvane {

namespace {

// Both kinds of slash count as a separator already there: "/opt/app" gives "/opt/app/Morvane.ini",
// and "/" gives "/Morvane.ini" without a doubled slash.
QString inFolder(const QString& appDir, const QString& name) {
    if (appDir.endsWith(u'/') || appDir.endsWith(u'\\'))
        return appDir + name;
    return appDir + u'/' + name;
}

// Buffers of the settings reads: the two programs' reads are told 120 bytes,
// the device programs' the whole 128-byte buffer.
constexpr int ProgramBuffer = 120;
constexpr int DeviceBuffer = 128;
constexpr int RecordBuffer = 256;

QString readText(const QString& file, const QString& key, const QString& def, int buffer) {
    QString v = profile::readString(file, SettingsSection, key, def, buffer);
    return v.first(NulTerminatedLength(v));
}

} // namespace

QString SettingsFilePath(const QString& appDir) {
    return inFolder(appDir, QStringLiteral("Morvane.ini"));
}

QString DefaultPictureProgram(const QString& appDir) {
    return inFolder(appDir, QStringLiteral("Pictora/vorlen.exe"));
}

void LoadSettings(Settings& s, const QString& appDir) {
    const QString file = SettingsFilePath(appDir);
    // The only setting whose default is the value already in s. When the same structure is loaded
    // again, the others go back to their fixed defaults if their keys are missing.
    s.SPSSProgram = readText(file, QStringLiteral("SPSSProgram"), s.SPSSProgram, ProgramBuffer);
    s.PictureExeFile = readText(file, QStringLiteral("PictureExeFile"),
                                DefaultPictureProgram(appDir), ProgramBuffer);
    qint64 canModify = profile::readInt(file, SettingsSection, QStringLiteral("TableCanModify"), 0);
    // The range is checked before the value is narrowed. A stored 65537 would become 1 as a qint16
    // and allow table changes; here it becomes 0.
    s.TableCanModify = canModify < std::numeric_limits<qint16>::min() ||
                               canModify > std::numeric_limits<qint16>::max()
                           ? 0
                           : qint16(canModify);
    s.DamicsExeFile = readText(file, QStringLiteral("DamicsExeFile"), QString(), DeviceBuffer);
    s.PsgExeFile = readText(file, QStringLiteral("PsgExeFile"), QString(), DeviceBuffer);
    s.YhhExeFile = readText(file, QStringLiteral("YhhExeFile"), QString(), DeviceBuffer);
    s.WordProcessor = readText(file, QStringLiteral("WordProcessor"), QString(), DeviceBuffer);
    s.SpreadsheetProgram =
        readText(file, QStringLiteral("SpreadsheetProgram"), QString(), DeviceBuffer);
    s.TextEditor = readText(file, QStringLiteral("TextEditor"), QString(), DeviceBuffer);
    s.AdminWordHash1 = readText(file, adminwords::Key1, adminwords::Default1, RecordBuffer);
    s.AdminWordHash2 = readText(file, adminwords::Key2, adminwords::Default2, RecordBuffer);
}

bool SaveSettings(const Settings& s, const QString& appDir) {
    const QString file = SettingsFilePath(appDir);
    bool ok = true;
    auto put = [&](const char16_t* key, const QString& value) {
        // The write stands to the left of && so that it runs even after an earlier one failed. The
        // other way round, the first failure would skip all the remaining keys.
        ok = profile::writeString(file, SettingsSection, QStringView(key), value) && ok;
    };
    put(u"SPSSProgram", s.SPSSProgram);
    put(u"PictureExeFile", s.PictureExeFile);
    put(u"TableCanModify", QString::number(s.TableCanModify));
    put(u"DamicsExeFile", s.DamicsExeFile);
    put(u"PsgExeFile", s.PsgExeFile);
    put(u"YhhExeFile", s.YhhExeFile);
    put(u"WordProcessor", s.WordProcessor);
    put(u"SpreadsheetProgram", s.SpreadsheetProgram);
    put(u"TextEditor", s.TextEditor);
    return ok;
}

} // namespace morvane
