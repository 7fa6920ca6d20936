/*
 * Checks the conversion between QString and GBK bytes, including the GB18030 forms used for
 * characters GBK lacks. Encoding and decoding are mostly tested as a pair, with the ok flag
 * telling whether anything was lost. byteLength, canEncode and appendEncoded are held to the same
 * results as encode, so a change to one has to be carried into the others.
 */
#include "common/gbk.h"

#include <gtest/gtest.h>

using namespace morvane;

// The nine characters take 13 bytes: two for each of the four Chinese ones and one for each of the
// five others. byteLength has to give that count, not the number of characters.
TEST(Gbk, EncodesAndDecodesChineseAndAscii) {
    const QString text = QStringLiteral("身高(cm) 中文");
    const QByteArray bytes("\xC9\xED\xB8\xDF(cm) \xD6\xD0\xCE\xC4");
    // Starts false so that the check after encode shows the flag was really set.
    bool ok = false;
    EXPECT_EQ(gbk::encode(text, &ok), bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(gbk::decode(bytes, &ok), text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(gbk::byteLength(text), bytes.size());
}

// 0x80 is a complete character, unlike the bytes from 0x81 on that open a longer form. At the end
// of the text it must not be dropped as a character cut in half, and before 中 it must not swallow
// the next byte.
TEST(Gbk, EuroIsTheSingleByte80AlsoAtTheEnd) {
    for (const QString& text :
         {QStringLiteral("€"), QStringLiteral("单价€"), QStringLiteral("€中")}) {
        const QByteArray bytes = gbk::encode(text);
        EXPECT_TRUE(bytes.contains('\x80'));
        bool ok = false;
        EXPECT_EQ(gbk::decode(bytes, &ok), text) << text.toStdString();
        EXPECT_TRUE(ok) << text.toStdString();
    }
}

TEST(Gbk, TrailByteInAsciiRangeBelongsToItsLeadByte) {
    // 丂 is 81 40: the "@" must not be read as a character of its own.
    EXPECT_EQ(gbk::decode(QByteArray("\x81\x40@")), QStringLiteral("丂@"));
    EXPECT_EQ(gbk::encode(u"丂"), QByteArray("\x81\x40"));
}

TEST(Gbk, CharacterGbkLacksIsWrittenInItsGb18030FormAndReadBack) {
    // Bytes as `iconv -t GB18030` gives them; the euro sign keeps GBK's 0x80.
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("体表面积(m²)"), QByteArray::fromHex("cce5b1edc3e6bbfd286d8130853529")},
        {QStringLiteral("超声图片(µm)"), QByteArray::fromHex("b3acc9f9cdbcc6ac28813085386d29")},
        {QStringLiteral("Straße"), QByteArray::fromHex("537472618130893865")},
        {QStringLiteral("a\U0001F600b"), QByteArray::fromHex("619439fc3662")},
        // Two-byte forms that GB18030 added to GBK's table.
        {QStringLiteral("ǹ⺁"), QByteArray::fromHex("a8bffe50")},
        {QStringLiteral("€²"), QByteArray::fromHex("8081308535")},
    };
    // byteLength has to count four bytes for the long forms: "€²" is one byte plus four, so 5.
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(gbk::encode(c.text, &ok).toHex(), c.bytes.toHex()) << c.text.toStdString();
        EXPECT_TRUE(ok) << c.text.toStdString();
        EXPECT_TRUE(gbk::canEncode(c.text)) << c.text.toStdString();
        EXPECT_EQ(gbk::byteLength(c.text), c.bytes.size()) << c.text.toStdString();
        // Reset, because encode has just left it true and decode has to set it by itself.
        ok = false;
        EXPECT_EQ(gbk::decode(c.bytes, &ok), c.text) << c.text.toStdString();
        EXPECT_TRUE(ok) << c.text.toStdString();
    }
}

TEST(Gbk, EveryTwoByteCharacterIsWrittenWithTheBytesItWasReadFrom) {
    // GBK characters keep their GBK bytes; GB18030's two-byte additions theirs.
    // The one exception: GB18030's euro sign A2 E3 is written as GBK's 0x80.
    int characters = 0;
    // The trail starts at 0x40, above the digits, so no pair here can be the beginning of a
    // four-byte form.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // The array has no terminating zero, so the length is passed along with it.
            const char pair[] = {char(lead), char(trail)};
            const QByteArray bytes(pair, 2);
            bool ok = false;
            const QString text = gbk::decode(bytes, &ok);
            if (!ok)
                continue;
            ++characters;
            const QByteArray expected = bytes == "\xA2\xE3" ? QByteArray("\x80") : bytes;
            EXPECT_EQ(gbk::encode(text).toHex(), expected.toHex());
        }
    }
    // Pairs that do not decode are skipped above, so without this count a decoder that refused
    // everything would pass.
    EXPECT_GT(characters, 21000);
}

// encode leaves out what it cannot write instead of putting a substitute there, and sets ok to
// false. A lone surrogate costs only itself: the "a" after 0xD83D is kept.
TEST(Gbk, TextWithoutAnyFormIsReportedAndTheRestKept) {
    struct Case {
        QString text;
        QByteArray kept;
    } cases[] = {
        {QString(QChar(0xD800)), QByteArray()},
        {QStringLiteral("x") + QChar(0xD83D) + QStringLiteral("a"), QByteArray("xa")},
        {QStringLiteral("x") + QChar(0xDE00) + QStringLiteral("a"), QByteArray("xa")},
        // A private-use character that GB18030 gave away to a standard one.
        {QStringLiteral("x\uE78Da"), QByteArray("xa")},
    };
    for (const auto& c : cases) {
        // Starts true, so that only a call that reports the loss passes.
        bool ok = true;
        EXPECT_EQ(gbk::encode(c.text, &ok), c.kept) << c.kept.toStdString();
        EXPECT_FALSE(ok) << c.kept.toStdString();
        EXPECT_FALSE(gbk::canEncode(c.text)) << c.kept.toStdString();
    }
    EXPECT_TRUE(gbk::canEncode(u"病例 abc"));
}

TEST(Gbk, InvalidBytesBecomeReplacementAndDecodingGoesOn) {
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xFF"
    // and "a" written together would be one escape.
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("\xFF"
                    "a"),
         QStringLiteral("\uFFFDa")},
        {QByteArray("\x81\x20"
                    "b"),
         QStringLiteral("\uFFFD b")},
        {QByteArray("\xD6\xD0\xFF\xCE\xC4"), QStringLiteral("中\uFFFD文")},
        {QByteArray("a\xFF"), QStringLiteral("a\uFFFD")}, // not a lead byte: not dropped
        // A digit after a lead byte starts a four-byte form; a bad one is replaced.
        {QByteArray("\x81\x30\x41z"), QStringLiteral("\uFFFD0Az")},
        {QByteArray("\x81\x30\x41"), QStringLiteral("\uFFFD0A")},
        {QByteArray("\x81\x30\x81\x29"), QStringLiteral("\uFFFD0\uFFFD)")},
    };
    // Only the byte that fails is replaced and reading resumes right after it. In 81 30 81 29 both
    // 81 bytes are replaced, while 30 and 29 come out as "0" and ")".
    for (const auto& c : cases) {
        bool ok = true;
        EXPECT_EQ(gbk::decode(c.bytes, &ok), c.text) << c.bytes.toHex().constData();
        EXPECT_FALSE(ok);
    }
}

// An incomplete character at the end gives no replacement character, unlike invalid bytes
// elsewhere, but ok still turns false.
TEST(Gbk, CharacterCutOffAtTheEndIsDropped) {
    // ² is 81 30 85 35: every cut inside it drops it whole, no digit is left over.
    for (const QByteArray& bytes :
         {QByteArray("ab\xD6\xD0\xCE"), QByteArray("ab\xD6\xD0\x81"),
          QByteArray("ab\xD6\xD0\x81\x30"), QByteArray("ab\xD6\xD0\x81\x30\x85")}) {
        bool ok = true;
        EXPECT_EQ(gbk::decode(bytes, &ok), QStringLiteral("ab中")) << bytes.toHex().constData();
        EXPECT_FALSE(ok) << bytes.toHex().constData();
    }
}

// appendEncoded adds to the string it is given and returns what encode puts in ok. The last text
// returns false, yet its "x" and "a" are still appended.
TEST(Gbk, EncodingFromUtf8GivesTheBytesOfEncode) {
    const QString texts[] = {QStringLiteral(""), QStringLiteral("abc,\"d\""),
                             QStringLiteral("身高(cm) 中文€"), QStringLiteral("µ² ß 😀 末"),
                             QStringLiteral("x\uE78Da")};
    for (const QString& text : texts) {
        bool ok = true;
        const QByteArray expected = gbk::encode(text, &ok);
        std::string out = "prefix";
        // Kept in a variable because the string_view below only points into it.
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(gbk::appendEncoded(out, std::string_view(utf8.constData(), size_t(utf8.size()))),
                  ok);
        EXPECT_EQ(out, "prefix" + expected.toStdString()) << text.toStdString();
    }
}
