#include "engine/access/jetindex.h"
#include "support/accessreaders.h"

#include <gtest/gtest.h>

using namespace morvane;

// The key of every character the writer makes keys for is the one the strict
// reader's table gives it, byte for byte (a reader finds a name through the
// catalogue when its key sorts right, so only this shows a key that is off
// but in order); and the whole range of the Chinese ideographs is covered.
TEST(JetIndexKeys, EveryKeyMadeIsTheStrictReadersKey) {
    QString failure;
    const QStringList codes = test::strictReaderKeyCodes(&failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(codes.size(), 0x10000);
    int made = 0;
    int ideographs = 0;
    for (int c = 0x20; c < 0x10000; ++c) {
        const QChar ch{char16_t(c)};
        if (engine::jet::firstCharacterWithoutKey(QStringView(&ch, 1)) >= 0)
            continue;
        ++made;
        ideographs += c >= 0x4e00 && c <= 0x9fa5;
        std::string key;
        engine::jet::appendTextKey(key, QStringView(&ch, 1));
        // The key of one character: the start flag, its codes, the end.
        ASSERT_GE(key.size(), 4u);
        EXPECT_EQ(key.front(), '\x7f');
        EXPECT_EQ(key.substr(key.size() - 2), std::string("\x01\x00", 2));
        QString hex = QString::fromLatin1(
            QByteArray(key.data() + 1, qsizetype(key.size() - 3)).toHex().toUpper());
        if (hex.startsWith(u'0'))
            hex.remove(0, 1); // the table leaves out a leading zero
        EXPECT_EQ(QStringLiteral("S") + hex, codes[c]) << "U+" << std::hex << c;
    }
    EXPECT_EQ(ideographs, 0x9fa5 - 0x4e00 + 1);
    EXPECT_GT(made, ideographs + 150);
}
