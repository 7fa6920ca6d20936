#include "common/gbk.h"

#include <gtest/gtest.h>

using namespace morvane;

TEST(Gbk, EncodesAndDecodesChineseAndAscii) {
    const QString text = QStringLiteral("身高(cm) 中文");
    const QByteArray bytes("\xC9\xED\xB8\xDF(cm) \xD6\xD0\xCE\xC4");
    bool ok = false;
    EXPECT_EQ(gbk::encode(text, &ok), bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(gbk::decode(bytes, &ok), text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(gbk::byteLength(text), bytes.size());
}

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

TEST(Gbk, CharacterWithoutGbkFormIsLeftOutAndReported) {
    const QString text = QStringLiteral("a\U0001F600b");
    bool ok = true;
    EXPECT_EQ(gbk::encode(text, &ok), QByteArray("ab"));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(gbk::canEncode(text));
    EXPECT_TRUE(gbk::canEncode(u"病例 abc"));
    // A lone surrogate has no form either.
    EXPECT_FALSE(gbk::canEncode(QString(QChar(0xD800))));
}

TEST(Gbk, InvalidBytesBecomeReplacementAndDecodingGoesOn) {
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
    };
    for (const auto& c : cases) {
        bool ok = true;
        EXPECT_EQ(gbk::decode(c.bytes, &ok), c.text) << c.bytes.toHex().constData();
        EXPECT_FALSE(ok);
    }
}

TEST(Gbk, LeadByteCutOffAtTheEndIsDropped) {
    bool ok = true;
    EXPECT_EQ(gbk::decode(QByteArray("ab\xD6\xD0\xCE"), &ok), QStringLiteral("ab中"));
    EXPECT_FALSE(ok);
}
