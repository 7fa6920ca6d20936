/*
 * Checks reading and writing of INI files on real files in a temporary folder. Most tests write a
 * file, either raw or through writeString, then compare its bytes and read values back. Lookup
 * ignores letter case and surrounding blanks. A write changes one line or adds what is missing,
 * leaving all other bytes alone. Text is in GBK with GB18030 forms, or in UTF-8 when the file
 * starts with a byte order mark.
 */
#include "common/profile.h"
#include "support/tempdir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <gtest/gtest.h>

using namespace morvane;
using morvane::test::TempDir;

namespace {

// The default is a text no test file holds, so a missing key can be told from an empty value. The
// buffer size includes a terminator: 128 leaves room for 127 bytes of GBK.
QString read(const QString& path, QStringView section, QStringView key,
             const QString& def = QStringLiteral("<default>"), int buffer = 128) {
    return profile::readString(path, section, key, def, buffer);
}

// The length runs up to the first NUL and ignores what follows, so "ab", NUL, "c", NUL counts 2.
// Without a NUL it is the whole length, in characters and not bytes.
TEST(Profile, nulTerminatedLength) {
    struct Case {
        QString text;
        int length;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("病例"), 2},
        {QString(QChar(0)) + QStringLiteral("abc"), 0},
        {QStringLiteral("ab") + QChar(0) + QStringLiteral("c") + QChar(0), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nulTerminatedLength(c.text), c.length) << c.text.toStdString();
}

} // namespace

// The path does not exist before the first write, which has to create the file and the section
// header. The second write must find that header, as the single "[...]" line in the expected bytes
// shows.
TEST(Profile, FirstWriteCreatesFileWithSectionInGbkAndCrLf) {
    TempDir t;
    const QString path = t.file("a.ini");
    ASSERT_TRUE(profile::writeString(path, u"病例", u"身高", u"身高(cm),,"));
    ASSERT_TRUE(profile::writeString(path, u"病例", u"体重", u"体重,,文件"));
    EXPECT_EQ(t.read("a.ini"),
              QByteArray("[\xB2\xA1\xC0\xFD]\r\n"
                         "\xC9\xED\xB8\xDF=\xC9\xED\xB8\xDF(cm),,\r\n"
                         "\xCC\xE5\xD6\xD8=\xCC\xE5\xD6\xD8,,\xCE\xC4\xBC\xFE\r\n"));
    EXPECT_EQ(read(path, u"病例", u"身高"), QStringLiteral("身高(cm),,"));
    EXPECT_EQ(read(path, u"病例", u"体重"), QStringLiteral("体重,,文件"));
}

// The default stands for "not there" only. A key with nothing or only blanks after the "=" exists,
// and reads as an empty string.
TEST(Profile, MissingFileSectionOrKeyReadsDefaultButEmptyValueReadsEmpty) {
    TempDir t;
    const QString path =
        t.write("a.ini", "[S]\r\nEmpty=\r\nBlank=   \r\nK=v\r\n[T]\r\nOther=1\r\n");
    EXPECT_EQ(read(t.file("none.ini"), u"S", u"K"), QStringLiteral("<default>"));
    EXPECT_EQ(read(path, u"X", u"K"), QStringLiteral("<default>"));
    EXPECT_EQ(read(path, u"S", u"Missing"), QStringLiteral("<default>"));
    EXPECT_EQ(read(path, u"S", u"Other"), QStringLiteral("<default>")); // key of another section
    EXPECT_EQ(read(path, u"S", u"Empty"), QString());
    EXPECT_EQ(read(path, u"S", u"Blank"), QString());
    EXPECT_EQ(read(path, u"S", u"K"), QStringLiteral("v"));
    // readInt follows the same rule: a missing file or key gives the caller's number unchanged,
    // negative ones included.
    EXPECT_EQ(profile::readInt(t.file("none.ini"), u"S", u"K", 7), 7);
    EXPECT_EQ(profile::readInt(path, u"S", u"Missing", -3), -3);
}

// Lines before the first section are skipped, and blanks inside the header's brackets do not count
// as part of the name.
TEST(Profile, LookupIgnoresCaseAndBlanksAndStripsOneQuotePair) {
    TempDir t;
    const QString path = t.write("a.ini", "junk before any section\n"
                                          "[ Morvane ]\n"
                                          "  SpssProgram \t=  C:\\Program Files\\spss.exe  \n"
                                          "Quoted=\"  a b  \"\n"
                                          "Half=\"a\n"
                                          "Eq=a=b\n");
    EXPECT_EQ(read(path, u"MORVANE", u"spssprogram"),
              QStringLiteral("C:\\Program Files\\spss.exe"));
    // Blanks outside the quotes are trimmed first and then the pair is removed, so the blanks
    // inside survive. A quote without its partner, as in the next check, is ordinary text.
    EXPECT_EQ(read(path, u"Morvane", u"Quoted"), QStringLiteral("  a b  "));
    EXPECT_EQ(read(path, u"Morvane", u"Half"), QStringLiteral("\"a"));
    // Only the first "=" divides key from value; later ones belong to the value.
    EXPECT_EQ(read(path, u"Morvane", u"Eq"), QStringLiteral("a=b"));
    // Blanks around the names asked for are ignored as well.
    EXPECT_EQ(read(path, u" Morvane\t", u" Eq "), QStringLiteral("a=b"));
    // Chinese names match too.
    ASSERT_TRUE(profile::writeString(path, u"病例", u"ABC", u"x"));
    EXPECT_EQ(read(path, u"病例", u"abc"), QStringLiteral("x"));
}

// Names are trimmed before they are written, not just when they are looked up. Otherwise the
// second write could miss the first one's line and add another.
TEST(Profile, NamesWithBlanksAroundThemAreWrittenTrimmedAndFoundAgain) {
    TempDir t;
    const QString path = t.file("a.ini");
    ASSERT_TRUE(profile::writeString(path, u" 病例 ", u"身高 ", u"1"));
    ASSERT_TRUE(profile::writeString(path, u" 病例 ", u"身高 ", u"2"));
    EXPECT_EQ(t.read("a.ini"), QByteArray("[\xB2\xA1\xC0\xFD]\r\n\xC9\xED\xB8\xDF=2\r\n"));
    EXPECT_EQ(read(path, u"病例", u"身高"), QStringLiteral("2"));
    EXPECT_EQ(read(path, u" 病例 ", u"身高 "), QStringLiteral("2"));
    // A name of blanks alone is empty once trimmed, so it is refused like an empty one.
    EXPECT_FALSE(profile::writeString(path, u"  ", u"K", u"v"));
    EXPECT_FALSE(profile::writeString(path, u"S", u"\t", u"v"));
}

TEST(Profile, ReadKeepsBufferSizeMinusOneBytesAndDropsADanglingHalf) {
    TempDir t;
    const QString path = t.file("a.ini");
    const QString ascii150(150, u'a');
    const QString chinese70 = QString(70, QChar(u'中')); // 140 bytes
    // The values are longer than any buffer used below, because the limit applies to reading and
    // not to the file.
    ASSERT_TRUE(profile::writeString(path, u"S", u"Ascii", ascii150));
    ASSERT_TRUE(profile::writeString(path, u"S", u"Even", u'a' + chinese70));
    ASSERT_TRUE(profile::writeString(path, u"S", u"Odd", chinese70));
    // Nothing is cut on disk.
    EXPECT_TRUE(t.read("a.ini").contains("Ascii=" + QByteArray(150, 'a') + "\r\n"));

    EXPECT_EQ(read(path, u"S", u"Ascii", {}, 120), QString(119, u'a'));
    // 'a' + 59 characters are exactly 119 bytes.
    EXPECT_EQ(read(path, u"S", u"Even", {}, 120), u'a' + chinese70.first(59));
    // Byte 119 is the first half of the 60th character: it is dropped.
    EXPECT_EQ(read(path, u"S", u"Odd", {}, 120), chinese70.first(59));
    // 128 leaves 127 bytes: 63 characters take 126, and the one byte left over is half a
    // character.
    EXPECT_EQ(read(path, u"S", u"Odd", {}, 128), chinese70.first(63));
    // A buffer of 1 has room for the terminator alone, so nothing is read.
    EXPECT_EQ(read(path, u"S", u"Odd", {}, 1), QString());
    // The default is cut the same way.
    EXPECT_EQ(read(path, u"S", u"Missing", chinese70, 120), chinese70.first(59));
}

// The long forms must work in section names, keys and values alike. Each of them holds the digit
// bytes 0x30 and 0x35 or 0x38, which must not be taken for characters of their own.
TEST(Profile, CharactersGbkLacksAreWrittenInGb18030AndReadBack) {
    TempDir t;
    const QString path = t.file("a.ini");
    ASSERT_TRUE(profile::writeString(path, u"体检²", u"片µ", u"超声图片(µm),,文件"));
    ASSERT_TRUE(profile::writeString(path, u"体检²", u"BSA", u"体表面积(m²),,"));
    EXPECT_EQ(t.read("a.ini").toHex(),
              QByteArray("[\xCC\xE5\xBC\xEC\x81\x30\x85\x35]\r\n"
                         "\xC6\xAC\x81\x30\x85\x38="
                         "\xB3\xAC\xC9\xF9\xCD\xBC\xC6\xAC(\x81\x30\x85\x38m),,"
                         "\xCE\xC4\xBC\xFE\r\n"
                         "BSA=\xCC\xE5\xB1\xED\xC3\xE6\xBB\xFD(m\x81\x30\x85\x35),,\r\n")
                  .toHex());
    EXPECT_EQ(read(path, u"体检²", u"片µ"), QStringLiteral("超声图片(µm),,文件"));
    EXPECT_EQ(read(path, u"体检²", u"bsa"), QStringLiteral("体表面积(m²),,"));
    // A second write finds the section and the key again.
    ASSERT_TRUE(profile::writeString(path, u"体检²", u"片µ", u"ß"));
    EXPECT_EQ(read(path, u"体检²", u"片µ"), QStringLiteral("ß"));
    // Three line feeds are the header and two keys, so the second write replaced its line instead
    // of adding one.
    EXPECT_EQ(t.read("a.ini").count('\n'), 3);

    // A read that ends inside a four-byte form drops the whole character.
    for (int cut : {1, 2, 3}) {
        // "²" takes four bytes, so 115 letters before it would just fill the 119 available. With
        // 116, 117 or 118 letters only three, two or one of its bytes fit, and the letters alone
        // must remain.
        ASSERT_TRUE(profile::writeString(path, u"S", u"K",
                                         QString(119 - 4 + cut, u'a') + QStringLiteral("²")));
        EXPECT_EQ(read(path, u"S", u"K", {}, 120), QString(119 - 4 + cut, u'a')) << cut;
    }
}

// The default of 99 must not appear for a key that exists: a value without a leading number, or an
// empty one, gives 0.
TEST(Profile, ReadIntTakesTheLeadingDecimalInteger) {
    TempDir t;
    const QString path = t.write("a.ini", "[S]\nOne=1\nNeg=-25\nBlank= 12 \nTail=12abc\n"
                                          "Word=abc\nEmpty=\nHuge=99999999999999999999999\n");
    struct Case {
        const char16_t* key;
        qint64 value;
    } cases[] = {{u"One", 1},   {u"Neg", -25}, {u"Blank", 12},
                 {u"Tail", 12}, {u"Word", 0},  {u"Empty", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(profile::readInt(path, u"S", c.key, 99), c.value)
            << QString::fromUtf16(c.key).toStdString();
    // The exact result for a number too large is left open. It only has to stay positive and above
    // what 32 bits can hold, so it may neither wrap round nor be cut to an int.
    EXPECT_GT(profile::readInt(path, u"S", u"Huge", 0), qint64(1) << 40);
}

// The expected bytes are edited in step with each write and compared as a whole, so a stray change
// anywhere in the file shows up. The steps build on each other and cannot be reordered.
TEST(Profile, WriteReplacesTheKeyLineAndKeepsEveryOtherByte) {
    TempDir t;
    // Garbage lines, comments, LF-only and CRLF lines, invalid GBK bytes, a
    // duplicate key in another section and no line break at the end.
    const QByteArray before = "; comment\n"
                              "garbage without equals\r\n"
                              "[A]\n"
                              "Key=old\xFF!\n"
                              "\x81\x20=bad bytes\r\n"
                              "\n"
                              "[B]\r\n"
                              "Key=b\r\n"
                              "Last=\xD6\xD0";
    const QString path = t.write("a.ini", before);
    // The invalid byte is replaced only in the text returned; the file keeps it until its line is
    // rewritten.
    EXPECT_EQ(read(path, u"A", u"Key"), QStringLiteral("old\uFFFD!"));
    EXPECT_EQ(read(path, u"B", u"Last"), QStringLiteral("中"));

    // Section "a" has to match "[A]", and the same key under "[B]" must stay untouched.
    ASSERT_TRUE(profile::writeString(path, u"a", u"Key", u"新值"));
    QByteArray expected = before;
    // The rewritten line ends in CR LF although the old one had only a line feed; its neighbours
    // keep their own endings.
    expected.replace("Key=old\xFF!\n", "Key=\xD0\xC2\xD6\xB5\r\n");
    EXPECT_EQ(t.read("a.ini"), expected);

    // A new key goes after the section's last entry, before the blank line.
    ASSERT_TRUE(profile::writeString(path, u"A", u"New", u"n"));
    expected.replace("\x81\x20=bad bytes\r\n\n", "\x81\x20=bad bytes\r\nNew=n\r\n\n");
    EXPECT_EQ(t.read("a.ini"), expected);

    // In the last section, whose last line has no line break.
    ASSERT_TRUE(profile::writeString(path, u"B", u"Z", u"z"));
    // The first CR LF ends the old last line. Without it the new key would become part of the
    // value of "Last".
    expected += "\r\nZ=z\r\n";
    EXPECT_EQ(t.read("a.ini"), expected);

    // A new section at the end.
    ASSERT_TRUE(profile::writeString(path, u"C", u"K", u""));
    // An empty value is written as "K=" and so stays different from a missing key.
    expected += "[C]\r\nK=\r\n";
    EXPECT_EQ(t.read("a.ini"), expected);

    // A key found ignoring case is replaced, not added again.
    ASSERT_TRUE(profile::writeString(path, u"A", u"KEY", u"新值"));
    // Only the size is compared, so either spelling of the key may stand in the file. An added
    // line would make it longer.
    EXPECT_EQ(t.read("a.ini").size(), expected.size());
    EXPECT_EQ(read(path, u"A", u"Key"), QStringLiteral("新值"));
    EXPECT_EQ(read(path, u"A", u"New"), QStringLiteral("n"));
    EXPECT_EQ(read(path, u"B", u"Key"), QStringLiteral("b"));
    EXPECT_EQ(read(path, u"B", u"Z"), QStringLiteral("z"));
    EXPECT_EQ(read(path, u"C", u"K"), QString());
}

// A last line that ends in a lone CR gets only the missing line feed, so no blank line arises. One
// that already ends in a line feed is left as it is.
TEST(Profile, LastLineWithoutLineFeedIsEndedBeforeANewLine) {
    struct Case {
        QByteArray before;
        const char16_t* section;
        QByteArray after;
    } cases[] = {
        {"[S]\r\nA=1", u"S", "[S]\r\nA=1\r\nB=2\r\n"},
        {"[S]\r\nA=1\r", u"S", "[S]\r\nA=1\r\nB=2\r\n"},
        {"[S]", u"S", "[S]\r\nB=2\r\n"},
        {"[S]\r\nA=1", u"T", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
        {"[S]\r\nA=1\r", u"T", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
        {"[S]\nA=1\n", u"T", "[S]\nA=1\n[T]\r\nB=2\r\n"},
    };
    for (const auto& c : cases) {
        TempDir t;
        const QString path = t.write("a.ini", c.before);
        ASSERT_TRUE(profile::writeString(path, c.section, u"B", u"2"));
        EXPECT_EQ(t.read("a.ini"), c.after) << c.before.toStdString();
        // The row that starts as a bare "[S]" never had a key A, so there the default is expected.
        EXPECT_EQ(read(path, u"S", u"A"),
                  c.before.contains("A=") ? QStringLiteral("1") : QStringLiteral("<default>"));
    }
}

// The name has to run to the last "]" of the header line, not the first, or "[a]b]" would read as
// "a". Brackets must also be sought by character, since a Chinese character's second byte can have
// the same value.
TEST(Profile, SectionNameHoldingABracketIsFoundAgain) {
    struct Case {
        const char16_t* section;
        QByteArray header;
    } cases[] = {
        {u"a]b", "[a]b]"},
        {u"[x]", "[[x]]"},
        // The second byte of 乚 (81 5D) is "]".
        {u"病例乚", "[\xB2\xA1\xC0\xFD\x81\x5D]"},
    };
    for (const auto& c : cases) {
        TempDir t;
        const QString path = t.file("a.ini");
        const QString section = QString::fromUtf16(c.section);
        ASSERT_TRUE(profile::writeString(path, section, u"K", u"1"));
        ASSERT_TRUE(profile::writeString(path, section, u"K", u"2"));
        // The upper-case name finds the section as well. The header keeps the spelling of the
        // first write, and L joins K below it.
        ASSERT_TRUE(profile::writeString(path, section.toUpper(), u"L", u"3"));
        EXPECT_EQ(t.read("a.ini"), c.header + "\r\nK=2\r\nL=3\r\n") << section.toStdString();
        EXPECT_EQ(read(path, section, u"K"), QStringLiteral("2")) << section.toStdString();
    }
}

// Reading goes through all sections of the same name: K is found in the first and L in the second.
TEST(Profile, SectionWrittenTwiceIsSearchedAsOne) {
    // As files were left when a section name holding "]" was not found again.
    TempDir t;
    const QString path = t.write("a.ini", "[a]b]\r\nK=1\r\n[T]\r\nK=t\r\n[a]b]\r\nL=2\r\n");
    EXPECT_EQ(read(path, u"a]b", u"K"), QStringLiteral("1"));
    EXPECT_EQ(read(path, u"a]b", u"L"), QStringLiteral("2"));
    // The header "[a]b]" must not answer to the shorter name "a".
    EXPECT_EQ(read(path, u"a", u"K"), QStringLiteral("<default>"));
    // A key that exists is replaced where it stands, here in the second section. The new key M
    // goes to the end of the first one.
    ASSERT_TRUE(profile::writeString(path, u"a]b", u"L", u"3"));
    ASSERT_TRUE(profile::writeString(path, u"a]b", u"M", u"4"));
    EXPECT_EQ(t.read("a.ini"), QByteArray("[a]b]\r\nK=1\r\nM=4\r\n[T]\r\nK=t\r\n[a]b]\r\nL=3\r\n"));
}

// A lone CR ends a line just as LF and CR LF do. The mark is no part of the first line, or the
// header behind it would not be recognised.
TEST(Profile, CarriageReturnLineEndsAndAUtf8ByteOrderMarkAreRead) {
    // In UTF-8 each of these characters takes three bytes. A limit of 119 bytes counted that way
    // would leave 39 characters, but counted in GBK it leaves 59.
    const QByteArray chinese70 = QString(70, QChar(u'中')).toUtf8();
    struct Case {
        QByteArray file;
        const char16_t* section;
        const char16_t* key;
        QString value;
    } cases[] = {
        {"[S]\rK=v\rL=w", u"S", u"L", QStringLiteral("w")},
        {"[S]\rK=v\r[T]\rK=t\r", u"S", u"K", QStringLiteral("v")},
        {"[S]\r\n\rK=v\r", u"S", u"K", QStringLiteral("v")},
        {"\xEF\xBB\xBF[Morvane]\r\nSPSSProgram=C:\\spss.exe\r\n", u"Morvane", u"SPSSProgram",
         QStringLiteral("C:\\spss.exe")},
        {"\xEF\xBB\xBF[Morvane]\rTableCanModify=1\r", u"Morvane", u"TableCanModify",
         QStringLiteral("1")},
        // What follows the mark is UTF-8, as the editor that put it there wrote it.
        {"\xEF\xBB\xBF[病例]\n身高=身高(cm),,\n", u"病例", u"身高", QStringLiteral("身高(cm),,")},
        // The read limit counts bytes in GBK, whatever the file holds.
        {"\xEF\xBB\xBF[S]\nK=" + chinese70, u"S", u"K", QString(59, QChar(u'中'))},
    };
    for (const auto& c : cases) {
        TempDir t;
        const QString path = t.write("a.ini", c.file);
        EXPECT_EQ(read(path, c.section, c.key, {}, 120), c.value) << c.file.toHex().constData();
    }
}

// Only the line written gets CR LF; lines ending in a lone CR stay so. After a byte order mark new
// text is written in UTF-8 too, so the file never mixes two encodings. A file holding just the
// mark gets its first section right behind it, without a line break between.
TEST(Profile, WriteKeepsCarriageReturnLinesAndTheByteOrderMark) {
    struct Case {
        QByteArray before;
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
        QByteArray after;
    } cases[] = {
        {"[S]\rK=v\rL=w\r", u"S", u"K", u"x", "[S]\rK=x\r\nL=w\r"},
        {"[S]\rK=v\r[T]\rX=1\r", u"S", u"N", u"n", "[S]\rK=v\rN=n\r\n[T]\rX=1\r"},
        {"\xEF\xBB\xBF[病例]\r\n身高=旧\r\n体重=kg\r\n", u"病例", u"身高", u"身高(cm),,",
         "\xEF\xBB\xBF[病例]\r\n身高=身高(cm),,\r\n体重=kg\r\n"},
        {"\xEF\xBB\xBF[S]\r\nK=v\r\n", u"随访", u"日期", u"µ",
         "\xEF\xBB\xBF[S]\r\nK=v\r\n[随访]\r\n日期=µ\r\n"},
        {"\xEF\xBB\xBF", u"S", u"K", u"v", "\xEF\xBB\xBF[S]\r\nK=v\r\n"},
    };
    for (const auto& c : cases) {
        TempDir t;
        const QString path = t.write("a.ini", c.before);
        ASSERT_TRUE(profile::writeString(path, c.section, c.key, c.value))
            << c.before.toHex().constData();
        EXPECT_EQ(t.read("a.ini"), c.after) << c.before.toHex().constData();
        // Reading back shows that the writer and the reader agree on the encoding and on where
        // lines end.
        EXPECT_EQ(read(path, c.section, c.key), QString::fromUtf16(c.value));
    }
}

// Line breaks are refused in section, key and value, because one would start a new line: the value
// "a\r\nX=1" would add a key X. Every row is checked against the same file, which must still hold
// its first bytes.
TEST(Profile, RefusedWriteChangesNothing) {
    TempDir t;
    const QByteArray before = "[S]\r\nK=v\r\n";
    const QString path = t.write("a.ini", before);
    struct Case {
        QString section, key, value;
    } cases[] = {
        {QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a") + QChar(0xD800)}, // no form
        {QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\r\nX=1")},
        {QStringLiteral("S"), QStringLiteral("K\n"), QStringLiteral("v")},
        {QStringLiteral("S]\n[T"), QStringLiteral("K"), QStringLiteral("v")},
        {QStringLiteral(""), QStringLiteral("K"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral(""), QStringLiteral("v")},
        // Keys that could never be found again: read up to the first "=", or
        // taken for a section.
        {QStringLiteral("S"), QStringLiteral("K=v"), QStringLiteral("x")},
        {QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral(" [T] "), QStringLiteral("v")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(profile::writeString(path, c.section, c.key, c.value))
            << c.section.toStdString() << '/' << c.key.toStdString();
        EXPECT_EQ(t.read("a.ini"), before);
    }
}

// The folder part of the path is a regular file, so nothing can be created below it. The write has
// to return false and leave that file whole, and reading the path gives the default as for a
// missing file.
TEST(Profile, WriteBelowARegularFileFailsAndCreatesNothing) {
    TempDir t;
    t.write("afile", "not a folder");
    const QString path = t.file("afile/x.ini");
    EXPECT_FALSE(profile::writeString(path, u"S", u"K", u"v"));
    EXPECT_EQ(t.read("afile"), QByteArray("not a folder"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(read(path, u"S", u"K"), QStringLiteral("<default>"));
}

TEST(Profile, WriteWaitsItsTurnAndFailsWhenTheFileStaysLocked) {
    TempDir t;
    const QByteArray before = "[S]\r\nK=v\r\n";
    const QString path = t.write("a.ini", before);
    // Writers take turns through a lock file next to the INI file, named by adding ".lock" to its
    // path. Another program part that wants to exclude writers has to use the same name.
    const QString lockPath = path + QStringLiteral(".lock");
    {
        // Another writer holds the file for longer than a write waits.
        QLockFile other(lockPath);
        // A timeout of 0 means a single try, which must succeed because nobody holds the lock yet.
        ASSERT_TRUE(other.tryLock(0));
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(profile::writeString(path, u"S", u"K", u"x"));
        // The write has to keep trying for at least a second before it gives up, so a short write
        // by someone else does not make it fail.
        EXPECT_GE(waited.elapsed(), 1000);
        EXPECT_EQ(t.read("a.ini"), before);
    }
    // The lock was released when "other" went out of scope above, so the same write now succeeds.
    EXPECT_TRUE(profile::writeString(path, u"S", u"K", u"x"));
    EXPECT_EQ(read(path, u"S", u"K"), QStringLiteral("x"));
    EXPECT_FALSE(QFileInfo::exists(lockPath)) << "the lock goes with the write";
}
