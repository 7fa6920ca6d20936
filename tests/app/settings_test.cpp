/*
 * Checks that settings survive the way to Morvane.ini and back, and what a load makes of missing,
 * overlong or broken content. Most tests write raw bytes into a folder of their own, load them
 * into a Settings object and compare its fields; others save and inspect the bytes on disk. What
 * the object holds before a load matters, because one key takes its default from there.
 */
#include "app/settings.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;
using morvane::test::TempDir;

namespace {

// Takes the object by value, so the caller's copy stays as it was and each call shows the effect
// of a single load.
Settings load(const QString& appDir, Settings s = {}) {
    LoadSettings(s, appDir);
    return s;
}

// Puts the lines under the section that the settings are read from, with the line ends a save
// writes.
QByteArray file(const QByteArray& lines) {
    return "[Morvane]\r\n" + lines;
}

} // namespace

TEST(Settings, FirstRunGivesDefaultsAndSaveWritesEveryKey) {
    TempDir t;
    Settings before;
    before.SPSSProgram = QStringLiteral("kept"); // the value in memory is SPSSProgram's default
    const Settings s = load(t.path(), before);
    EXPECT_EQ(s.SPSSProgram, QStringLiteral("kept"));
    EXPECT_EQ(s.PictureExeFile, t.path() + QStringLiteral("/Pictora/vorlen.exe"));
    EXPECT_EQ(s.TableCanModify, 0);
    EXPECT_EQ(s.DamicsExeFile, QString());
    EXPECT_EQ(s.PsgExeFile, QString());
    EXPECT_EQ(s.YhhExeFile, QString());
    EXPECT_FALSE(QFileInfo::exists(SettingsFilePath(t.path()))); // reading creates nothing

    // Starts from an empty object, unlike the load above, so SPSSProgram is written with nothing
    // after its equals sign.
    Settings fresh = load(t.path());
    ASSERT_TRUE(SaveSettings(fresh, t.path()));
    const QByteArray written = t.read("Morvane.ini");
    // Fixes the order of the keys and the CRLF line ends. Only the beginning is compared, so more
    // lines may follow.
    EXPECT_TRUE(written.startsWith(file("SPSSProgram=\r\n"
                                        "PictureExeFile=" +
                                        t.path().toUtf8() +
                                        "/Pictora/vorlen.exe\r\n"
                                        "TableCanModify=0\r\n"
                                        "DamicsExeFile=\r\n"
                                        "PsgExeFile=\r\n"
                                        "YhhExeFile=\r\n")))
        << written.constData();
    EXPECT_EQ(load(t.path()).PictureExeFile, fresh.PictureExeFile);
}

// A folder with and without a separator at its end must give the same paths; the root is the case
// where the separator has to stay.
TEST(Settings, FolderEndingInSeparatorGetsNoSecondOne) {
    TempDir t;
    const QString dir = t.path() + u'/';
    EXPECT_EQ(SettingsFilePath(dir), t.path() + QStringLiteral("/Morvane.ini"));
    EXPECT_EQ(load(dir).PictureExeFile, t.path() + QStringLiteral("/Pictora/vorlen.exe"));
    EXPECT_EQ(SettingsFilePath(QStringLiteral("/")), QStringLiteral("/Morvane.ini"));
}

TEST(Settings, ChinesePathsAreGbkOnDiskAndReadBackUnchanged) {
    TempDir t;
    Settings s;
    s.SPSSProgram = QStringLiteral("D:\\统计\\spss.exe");
    s.PictureExeFile = QStringLiteral("/opt/图像/vorlen");
    s.TableCanModify = 1;
    s.DamicsExeFile = QStringLiteral("/opt/动态心电");
    s.PsgExeFile = QStringLiteral("/opt/psg 睡眠");
    s.YhhExeFile = QStringLiteral("/opt/holter");
    ASSERT_TRUE(SaveSettings(s, t.path()));
    // The four escaped bytes are the two Chinese characters in GBK, two bytes each; the ASCII
    // around them is unchanged.
    EXPECT_TRUE(t.read("Morvane.ini").contains("SPSSProgram=D:\\\xCD\xB3\xBC\xC6\\spss.exe\r\n"));

    const Settings r = load(t.path());
    EXPECT_EQ(r.SPSSProgram, s.SPSSProgram);
    EXPECT_EQ(r.PictureExeFile, s.PictureExeFile);
    EXPECT_EQ(r.TableCanModify, 1);
    EXPECT_EQ(r.DamicsExeFile, s.DamicsExeFile);
    EXPECT_EQ(r.PsgExeFile, s.PsgExeFile);
    EXPECT_EQ(r.YhhExeFile, s.YhhExeFile);
}

// GB18030 extends GBK with four-byte forms, which carry such characters through a save. The
// expected literal is split before the "e", since that letter is a hex digit and would be taken
// into the escape.
TEST(Settings, PathsWithCharactersGbkLacksAreSavedUnchanged) {
    TempDir t;
    Settings s;
    s.SPSSProgram = QStringLiteral("/opt/Straße/spss");
    s.PictureExeFile = QStringLiteral("/home/µ/图像²/vorlen");
    s.DamicsExeFile = QStringLiteral("/opt/😀");
    ASSERT_TRUE(SaveSettings(s, t.path()));
    // GB18030's form of ß: 81 30 89 38.
    EXPECT_TRUE(t.read("Morvane.ini")
                    .contains("SPSSProgram=/opt/Stra\x81\x30\x89\x38"
                              "e/spss\r\n"));
    const Settings r = load(t.path());
    EXPECT_EQ(r.SPSSProgram, s.SPSSProgram);
    EXPECT_EQ(r.PictureExeFile, s.PictureExeFile);
    EXPECT_EQ(r.DamicsExeFile, s.DamicsExeFile);
}

TEST(Settings, LongValuesAreCutAtTheirByteLimitsAndSavedCut) {
    TempDir t;
    const QByteArray ascii150(150, 'x');
    QByteArray chinese80; // 160 bytes of 中
    for (int i = 0; i < 80; ++i)
        chinese80 += "\xD6\xD0";
    // Each value is longer than its limit: 119 bytes for the first two keys and 127 for the other
    // three. Both limits are odd, so the two-byte characters do not fit them evenly.
    t.write("Morvane.ini", file("SPSSProgram=" + ascii150 + "\r\nPictureExeFile=" + chinese80 +
                                "\r\nDamicsExeFile=" + ascii150 + "\r\nPsgExeFile=" + chinese80 +
                                "\r\nYhhExeFile=a" + chinese80 + "\r\n"));
    const QString zhong(80, QChar(u'中'));
    const Settings s = load(t.path());
    EXPECT_EQ(s.SPSSProgram, QString(119, u'x'));
    EXPECT_EQ(s.PictureExeFile, zhong.first(59)); // byte 119 is half a character: dropped
    EXPECT_EQ(s.DamicsExeFile, QString(127, u'x'));
    EXPECT_EQ(s.PsgExeFile, zhong.first(63)); // byte 127 is half a character: dropped
    // The leading "a" shifts the characters by one byte: 1 + 63 * 2 is exactly 127, so here the
    // cut falls between two characters.
    EXPECT_EQ(s.YhhExeFile, u'a' + zhong.first(63));

    // The next save writes the cut values back.
    ASSERT_TRUE(SaveSettings(s, t.path()));
    const QByteArray saved = t.read("Morvane.ini");
    EXPECT_TRUE(saved.contains("SPSSProgram=" + QByteArray(119, 'x') + "\r\n"));
    // 63 whole characters make 126 bytes; the half character is not written either.
    EXPECT_TRUE(saved.contains("PsgExeFile=" + chinese80.first(126) + "\r\n"));
    // A cut value is within its limit, so loading it again takes nothing more away.
    EXPECT_EQ(load(t.path()).PsgExeFile, s.PsgExeFile);
}

// A key that is present with nothing after it counts as set to empty. Neither the built-in path
// nor the value in memory takes its place.
TEST(Settings, EmptyValueIsNotTheDefault) {
    TempDir t;
    t.write("Morvane.ini", file("PictureExeFile=\r\nSPSSProgram=\r\n"));
    Settings before;
    before.SPSSProgram = QStringLiteral("kept");
    const Settings s = load(t.path(), before);
    EXPECT_EQ(s.PictureExeFile, QString());
    EXPECT_EQ(s.SPSSProgram, QString());
}

// Values outside the 16-bit range give 0 instead of wrapping round: 65537 would otherwise become 1
// and 32768 would become -32768. Both ends of the range are still accepted.
TEST(Settings, TableCanModify) {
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
        t.write("Morvane.ini", file("SPSSProgram=s\r\n" + c.line + "\r\n"));
        EXPECT_EQ(load(t.path()).TableCanModify, c.value) << c.line.constData();
    }
}

TEST(Settings, GarbageAndInvalidBytesDoNotHideGoodKeys) {
    TempDir t;
    // The same key in another section must not win. The last part needs its length of 21 given,
    // since a plain literal would end at the NUL: 14 for the key and equals sign, 5 for the value
    // and 2 for the line end.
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
    EXPECT_EQ(s.SPSSProgram, QStringLiteral("/opt/spss"));
    EXPECT_EQ(s.TableCanModify, 1);
    // This key is in none of the lines, so it gets its default in spite of the garbage around it.
    EXPECT_EQ(s.PictureExeFile, DefaultPictureProgram(t.path()));
    EXPECT_EQ(s.DamicsExeFile, QStringLiteral("ab")); // cut at the NUL
}

TEST(Settings, SaveKeepsOtherLinesAndReplacesKeys) {
    TempDir t;
    // These bytes are not valid text in GBK, so they survive only if a save copies foreign lines
    // as bytes without decoding them.
    const QByteArray other = "[Other]\r\nKey=\xFF\xD6\r\n";
    t.write("Morvane.ini", other + "[Morvane]\r\nTableCanModify=1\r\n");
    Settings s = load(t.path());
    s.TableCanModify = 0;
    ASSERT_TRUE(SaveSettings(s, t.path()));
    const QByteArray saved = t.read("Morvane.ini");
    // The key that was there keeps its place and gets the new value; missing keys follow it. That
    // is why TableCanModify comes first here, unlike in a fresh file.
    EXPECT_TRUE(saved.startsWith(other + "[Morvane]\r\nTableCanModify=0\r\nSPSSProgram=\r\n"))
        << saved.constData();
    EXPECT_EQ(saved.count("TableCanModify="), 1);
    EXPECT_EQ(load(t.path()).TableCanModify, 0);
}

TEST(Settings, UnwritableFolderFailsAndCreatesNothing) {
    TempDir t;
    // A plain file stands where the folder should be, so nothing can be created below it, whatever
    // rights the user running the test has.
    const QString appDir = t.write("afile", "plain file");
    Settings s = load(appDir);
    EXPECT_EQ(s.PictureExeFile, appDir + QStringLiteral("/Pictora/vorlen.exe"));
    s.TableCanModify = 1;
    EXPECT_FALSE(SaveSettings(s, appDir));
    EXPECT_EQ(t.read("afile"), QByteArray("plain file"));
    // A failed save must not leave a partial or temporary file behind.
    EXPECT_EQ(QDir(t.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("afile")});
}
