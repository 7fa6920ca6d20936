/*
 * Checks loading and saving of the settings through a real Morvane.ini in a temporary directory
 * that each test makes for itself. A test either writes raw bytes and loads them, to see what the
 * reader accepts, or saves a Settings and compares the file's bytes or the values loaded again.
 * The starting Settings can be passed to load(), which lets a test tell a key that is absent from
 * one that is present but empty. One test changes the PATH of the whole process and has to put it
 * back.
 */
#include "settings/settings.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;
using morvane::test::TempDir;

namespace {

// Takes the starting settings by value, so the caller's object keeps its contents and can still be
// compared with the result.
Settings load(const QString& appDir, Settings s = {}) {
    loadSettings(s, appDir);
    return s;
}

// The lines passed in must bring their own CR LF endings; only the section header gets one here.
QByteArray file(const QByteArray& lines) {
    return "[Morvane]\r\n" + lines;
}

} // namespace

TEST(Settings, FirstRunGivesDefaultsAndSaveWritesEveryKey) {
    TempDir t;
    Settings before;
    before.spssProgram = QStringLiteral("kept"); // the value in memory is spssProgram's default
    const Settings s = load(t.path(), before);
    EXPECT_EQ(s.spssProgram, QStringLiteral("kept"));
    EXPECT_EQ(s.pictureExeFile, defaultPictureProgram());
    EXPECT_EQ(s.tableCanModify, 0);
    EXPECT_EQ(s.damicsExeFile, QString());
    EXPECT_EQ(s.psgExeFile, QString());
    EXPECT_EQ(s.yhhExeFile, QString());
    EXPECT_FALSE(QFileInfo::exists(settingsFilePath(t.path()))); // reading creates nothing

    Settings fresh = load(t.path());
    ASSERT_TRUE(saveSettings(fresh, t.path()));
    const QByteArray written = t.read("Morvane.ini");
    // Only the start of the file is compared: the order of these six keys is fixed, while whatever
    // is written after them does not matter here.
    EXPECT_TRUE(written.startsWith(file("SPSSProgram=\r\n"
                                        "PictureExeFile=" +
                                        defaultPictureProgram().toUtf8() +
                                        "\r\n"
                                        "TableCanModify=0\r\n"
                                        "DamicsExeFile=\r\n"
                                        "PsgExeFile=\r\n"
                                        "YhhExeFile=\r\n")))
        << written.constData();
    EXPECT_EQ(load(t.path()).pictureExeFile, fresh.pictureExeFile);
}

// The picture program's default is a picture program found on the search
// path, GIMP first, or nothing: never a path that is not there.
TEST(Settings, DefaultPictureProgramIsOneOfThisSystem) {
    TempDir t;
    // The checks up to the restoring line are EXPECT, which carries on after a failure. An ASSERT
    // would return early and leave this PATH to the tests that follow.
    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", t.path().toLocal8Bit());
    EXPECT_EQ(defaultPictureProgram(), QString());
    // Both programs are there before the check, with eog written first, so the answer shows the
    // preference for gimp and not the order of creation.
    for (const char* name : {"eog", "gimp"}) {
        const QString program = t.write(name, "#!/bin/sh\n");
        // The execute permission is what makes the plain script count as a program in a search for
        // executables.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EXPECT_EQ(defaultPictureProgram(), t.file("gimp"));
    EXPECT_EQ(load(t.path()).pictureExeFile, t.file("gimp"));
    qputenv("PATH", searchPath);
}

// The folder a file to link was last taken from, and the backups' folder
// and count, are kept between runs.
TEST(Settings, FoldersAndBackupCountAreKept) {
    TempDir t;
    Settings s;
    s.pictureFolder = QStringLiteral("/home/研究/扫描 图片");
    s.backupFolder = QStringLiteral("/mnt/备份 盘");
    s.backupCount = 25;
    ASSERT_TRUE(saveSettings(s, t.path()));
    // Loads into a new Settings, so the values can have come from the file alone.
    const Settings r = load(t.path());
    EXPECT_EQ(r.pictureFolder, s.pictureFolder);
    EXPECT_EQ(r.backupFolder, s.backupFolder);
    EXPECT_EQ(r.backupCount, 25);
}

TEST(Settings, FolderEndingInSeparatorGetsNoSecondOne) {
    TempDir t;
    const QString dir = t.path() + u'/';
    EXPECT_EQ(settingsFilePath(dir), t.path() + QStringLiteral("/Morvane.ini"));
    EXPECT_EQ(load(dir).pictureExeFile, defaultPictureProgram());
    // For the root the separator is the whole path, and it must neither be lost nor doubled.
    EXPECT_EQ(settingsFilePath(QStringLiteral("/")), QStringLiteral("/Morvane.ini"));
}

TEST(Settings, ChinesePathsAreGbkOnDiskAndReadBackUnchanged) {
    TempDir t;
    Settings s;
    s.spssProgram = QStringLiteral("D:\\统计\\spss.exe");
    s.pictureExeFile = QStringLiteral("/opt/图像/vorlen");
    s.tableCanModify = 1;
    s.damicsExeFile = QStringLiteral("/opt/动态心电");
    s.psgExeFile = QStringLiteral("/opt/psg 睡眠");
    s.yhhExeFile = QStringLiteral("/opt/holter");
    ASSERT_TRUE(saveSettings(s, t.path()));
    // CD B3 BC C6 is 统计 in GBK, two bytes a character. The backslashes stand single in the file,
    // not escaped as some INI writers do.
    EXPECT_TRUE(t.read("Morvane.ini").contains("SPSSProgram=D:\\\xCD\xB3\xBC\xC6\\spss.exe\r\n"));

    const Settings r = load(t.path());
    EXPECT_EQ(r.spssProgram, s.spssProgram);
    EXPECT_EQ(r.pictureExeFile, s.pictureExeFile);
    EXPECT_EQ(r.tableCanModify, 1);
    EXPECT_EQ(r.damicsExeFile, s.damicsExeFile);
    EXPECT_EQ(r.psgExeFile, s.psgExeFile);
    EXPECT_EQ(r.yhhExeFile, s.yhhExeFile);
}

TEST(Settings, PathsWithCharactersGbkLacksAreSavedUnchanged) {
    TempDir t;
    Settings s;
    s.spssProgram = QStringLiteral("/opt/Straße/spss");
    s.pictureExeFile = QStringLiteral("/home/µ/图像²/vorlen");
    s.damicsExeFile = QStringLiteral("/opt/😀");
    // The literal below is broken after \x38 because the e that follows is a hex digit and would
    // be read as part of the escape.
    ASSERT_TRUE(saveSettings(s, t.path()));
    // GB18030's form of ß: 81 30 89 38.
    EXPECT_TRUE(t.read("Morvane.ini")
                    .contains("SPSSProgram=/opt/Stra\x81\x30\x89\x38"
                              "e/spss\r\n"));
    const Settings r = load(t.path());
    EXPECT_EQ(r.spssProgram, s.spssProgram);
    EXPECT_EQ(r.pictureExeFile, s.pictureExeFile);
    EXPECT_EQ(r.damicsExeFile, s.damicsExeFile);
}

TEST(Settings, LongValuesAreCutAtTheirByteLimitsAndSavedCut) {
    TempDir t;
    // 150 bytes is more than either limit: 119 bytes for the first two programs, 127 for the other
    // three.
    const QByteArray ascii150(150, 'x');
    QByteArray chinese80; // 160 bytes of 中
    for (int i = 0; i < 80; ++i)
        chinese80 += "\xD6\xD0";
    // The a before the last value shifts the two-byte characters by one, so that the limit falls
    // between two characters: 1 + 63 * 2 = 127.
    t.write("Morvane.ini", file("SPSSProgram=" + ascii150 + "\r\nPictureExeFile=" + chinese80 +
                                "\r\nDamicsExeFile=" + ascii150 + "\r\nPsgExeFile=" + chinese80 +
                                "\r\nYhhExeFile=a" + chinese80 + "\r\n"));
    const QString zhong(80, QChar(u'中'));
    const Settings s = load(t.path());
    // For one-byte characters the limit is simply the length. For 中 it is odd, so 119 bytes hold
    // 59 characters and one spare byte, and 127 hold 63 and one spare.
    EXPECT_EQ(s.spssProgram, QString(119, u'x'));
    EXPECT_EQ(s.pictureExeFile, zhong.first(59)); // byte 119 is half a character: dropped
    EXPECT_EQ(s.damicsExeFile, QString(127, u'x'));
    EXPECT_EQ(s.psgExeFile, zhong.first(63)); // byte 127 is half a character: dropped
    EXPECT_EQ(s.yhhExeFile, u'a' + zhong.first(63));

    // The next save writes the cut values back.
    ASSERT_TRUE(saveSettings(s, t.path()));
    // The 126 bytes are the 63 whole characters; the dropped half leaves no stray byte in the
    // file. Loading once more gives the same text, so repeated saves do not shorten it further.
    const QByteArray saved = t.read("Morvane.ini");
    EXPECT_TRUE(saved.contains("SPSSProgram=" + QByteArray(119, 'x') + "\r\n"));
    EXPECT_TRUE(saved.contains("PsgExeFile=" + chinese80.first(126) + "\r\n"));
    EXPECT_EQ(load(t.path()).psgExeFile, s.psgExeFile);
}

// A key with nothing after the equals sign overrides both kinds of default, the program search and
// the value in memory, whereas an absent key leaves them in force.
TEST(Settings, EmptyValueIsNotTheDefault) {
    TempDir t;
    t.write("Morvane.ini", file("PictureExeFile=\r\nSPSSProgram=\r\n"));
    Settings before;
    before.spssProgram = QStringLiteral("kept");
    const Settings s = load(t.path(), before);
    EXPECT_EQ(s.pictureExeFile, QString());
    EXPECT_EQ(s.spssProgram, QString());
}

// A number outside the qint16 range reads as 0, like text that is no number, and must not wrap:
// 65537 cut to 16 bits would be 1, and -32769 would be 32767.
TEST(Settings, tableCanModify) {
    struct Case {
        QByteArray line; // empty: no such key
        qint16 value;
    } cases[] = {
        {"TableCanModify=1", 1},
        {"TableCanModify=0", 0},
        {"", 0},
        {"TableCanModify=", 0},
        {"TableCanModify=-1", -1},
        {"TableCanModify=32767", 32767},
        {"TableCanModify=-32768", -32768},
        {"TableCanModify=32768", 0},
        {"TableCanModify=65537", 0},
        {"TableCanModify=-32769", 0},
        {"TableCanModify=99999999999999999999999", 0},
        {"TableCanModify=yes", 0},
    };
    for (const auto& c : cases) {
        TempDir t;
        // The case without the key leaves a blank line in the section, which the reader has to
        // pass over.
        t.write("Morvane.ini", file("SPSSProgram=s\r\n" + c.line + "\r\n"));
        EXPECT_EQ(load(t.path()).tableCanModify, c.value) << c.line.constData();
    }
}

TEST(Settings, GarbageAndInvalidBytesDoNotHideGoodKeys) {
    TempDir t;
    // The explicit length of 21 is needed because the literal holds a NUL, where a plain
    // conversion would stop: 14 bytes up to the equals sign, then ab, the NUL, cd and CR LF.
    t.write("Morvane.ini", "\xFF\xFE garbage\r\n"
                           "[Other]\r\nSPSSProgram=wrong\r\n"
                           "[Morvane]\r\n"
                           "no equals sign here\r\n"
                           "\x81\x20\xFF=\xFF\r\n"
                           "=no key\r\n"
                           "SPSSProgram=/opt/spss\r\n"
                           "TableCanModify=1\r\n" +
                               QByteArray("DamicsExeFile=ab\0cd\r\n", 21));
    const Settings s = load(t.path());
    // The same key stands earlier under [Other], so this fails if sections are ignored.
    EXPECT_EQ(s.spssProgram, QStringLiteral("/opt/spss"));
    EXPECT_EQ(s.tableCanModify, 1);
    EXPECT_EQ(s.pictureExeFile, defaultPictureProgram());
    EXPECT_EQ(s.damicsExeFile, QStringLiteral("ab")); // cut at the NUL
}

TEST(Settings, SaveKeepsOtherLinesAndReplacesKeys) {
    TempDir t;
    // FF and a D6 followed by CR are not valid GBK, so decoding this line and encoding it again
    // would change it. It has to be carried over as bytes.
    const QByteArray other = "[Other]\r\nKey=\xFF\xD6\r\n";
    t.write("Morvane.ini", other + "[Morvane]\r\nTableCanModify=1\r\n");
    Settings s = load(t.path());
    s.tableCanModify = 0;
    ASSERT_TRUE(saveSettings(s, t.path()));
    const QByteArray saved = t.read("Morvane.ini");
    // A key already in the file is replaced where it stands and the missing ones follow, hence
    // TableCanModify before SPSSProgram, unlike in a new file.
    EXPECT_TRUE(saved.startsWith(other + "[Morvane]\r\nTableCanModify=0\r\nSPSSProgram=\r\n"))
        << saved.constData();
    EXPECT_EQ(saved.count("TableCanModify="), 1);
    EXPECT_EQ(load(t.path()).tableCanModify, 0);
}

TEST(Settings, UnwritableFolderFailsAndCreatesNothing) {
    TempDir t;
    // A plain file stands in for the folder, so creating anything below it fails for every user,
    // even one whom folder permissions would not stop.
    const QString appDir = t.write("afile", "plain file");
    Settings s = load(appDir);
    EXPECT_EQ(s.pictureExeFile, defaultPictureProgram());
    s.tableCanModify = 1;
    EXPECT_FALSE(saveSettings(s, appDir));
    EXPECT_EQ(t.read("afile"), QByteArray("plain file"));
    // The listing would also show a temporary file left beside the target by the failed save.
    EXPECT_EQ(QDir(t.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("afile")});
}
