/*
 * Tests the description, dictionary and file flag that are kept for database fields in an ini file
 * beside the database, as one comma-separated value per field. The tests follow that value from
 * writing through the stored bytes to reading, and then check that it turns up in the field list
 * of a table. Readers take just 119 bytes of a value, so many cases sit at that limit, and lengths
 * are counted in GBK bytes and not in characters.
 */
#include "common/profile.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "support/tempdir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;
using morvane::test::TempDir;

namespace {

// Sets the name and the three stored parts; type and size play no part in an ini entry.
FieldInfo field(const QString& name, const QString& title, const QString& dictionary,
                const QString& flag) {
    FieldInfo f;
    f.name = name;
    f.description = title;
    f.dictionary = dictionary;
    f.fileFlag = flag;
    return f;
}

} // namespace

// The result is the value rebuilt from its first three parts, each trimmed: missing parts become
// empty and a fourth is dropped, so "a" gives "a,,". An empty value stays empty, while a single
// space counts as one blank part and gives two commas.
TEST(FieldAttributes, splitAttributeValue) {
    struct Case {
        const char16_t* value;
        const char16_t* description;
        const char16_t* dictionary;
        const char16_t* flag;
        const char16_t* result;
    } cases[] = {
        {u"a,b,c", u"a", u"b", u"c", u"a,b,c"},
        {u" a , b ", u"a", u"b", u"", u"a,b,"},
        {u"a,b,c,d", u"a", u"b", u"c", u"a,b,c"},
        {u"a,b,c,d,e", u"a", u"b", u"c", u"a,b,c"},
        {u"", u"", u"", u"", u""},
        {u"身高(cm),,", u"身高(cm)", u"", u"", u"身高(cm),,"},
        {u"体重,,文件", u"体重", u"", u"文件", u"体重,,文件"},
        {u"a", u"a", u"", u"", u"a,,"},
        {u",,", u"", u"", u"", u",,"},
        {u" ", u"", u"", u"", u",,"},
        {u",dict", u"", u"dict", u"", u",dict,"},
        // Only spaces are trimmed, inner blanks and tabs stay.
        {u"  two words ,\tx\t, 文件 ", u"two words", u"\tx\t", u"文件", u"two words,\tx\t,文件"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a part left untouched fails the test instead of passing as
        // empty.
        QString d = QStringLiteral("?"), k = QStringLiteral("?"), f = QStringLiteral("?");
        const QString value = QString::fromUtf16(c.value);
        EXPECT_EQ(splitAttributeValue(value, &d, &k, &f), QString::fromUtf16(c.result))
            << value.toStdString();
        EXPECT_EQ(d, QString::fromUtf16(c.description)) << value.toStdString();
        EXPECT_EQ(k, QString::fromUtf16(c.dictionary)) << value.toStdString();
        EXPECT_EQ(f, QString::fromUtf16(c.flag)) << value.toStdString();
    }
}

TEST(FieldAttributes, WrittenInGbkBesideTheDatabaseAndReadBack) {
    TempDir t;
    const QString db = t.file("study.mdb");
    ASSERT_TRUE(
        writeFieldAttribute(db, QStringLiteral("病例"),
                            field(QStringLiteral("身高"), QStringLiteral("身高(cm)"), {}, {})));
    ASSERT_TRUE(writeFieldAttribute(
        db, QStringLiteral("病例"),
        field(QStringLiteral("心电"), QStringLiteral("心电图"), QStringLiteral("字典"), FileFlag)));
    // Compares raw bytes, because a wrong encoding or line end used by both writer and reader
    // would not show when reading back.
    EXPECT_EQ(t.read("study.ini"),
              QByteArray("[\xB2\xA1\xC0\xFD]\r\n"
                         "\xC9\xED\xB8\xDF=\xC9\xED\xB8\xDF(cm),,\r\n"
                         "\xD0\xC4\xB5\xE7=\xD0\xC4\xB5\xE7\xCD\xBC,\xD7\xD6\xB5\xE4,"
                         "\xCE\xC4\xBC\xFE\r\n"));

    struct Case {
        const char16_t* table;
        const char16_t* field;
        // 0 is the description and 1 the dictionary; other numbers, even 7 or -1, give the flag.
        int part;
        const char16_t* value;
    } cases[] = {
        {u"病例", u"身高", 0, u"身高(cm)"}, {u"病例", u"身高", 1, u""},
        {u"病例", u"身高", 2, u""},         {u"病例", u"心电", 0, u"心电图"},
        {u"病例", u"心电", 1, u"字典"},     {u"病例", u"心电", 2, u"文件"},
        {u"病例", u"心电", 7, u"文件"},     {u"病例", u"心电", -1, u"文件"},
        {u"病例", u"体重", 0, u""}, // missing key
        {u"随访", u"身高", 0, u""}, // missing section
    };
    for (const auto& c : cases)
        EXPECT_EQ(readFieldAttribute(db, QString::fromUtf16(c.table), QString::fromUtf16(c.field),
                                     c.part),
                  QString::fromUtf16(c.value))
            << QString::fromUtf16(c.field).toStdString() << ' ' << c.part;

    // A second write of a field replaces its entry.
    ASSERT_TRUE(writeFieldAttribute(db, QStringLiteral("病例"),
                                    field(QStringLiteral("身高"), QStringLiteral("高度"), {}, {})));
    EXPECT_EQ(readFieldAttribute(db, QStringLiteral("病例"), QStringLiteral("身高"), 0),
              QStringLiteral("高度"));
    EXPECT_EQ(t.read("study.ini").count('\n'), 3);

    // Missing file.
    EXPECT_EQ(
        readFieldAttribute(t.file("other.mdb"), QStringLiteral("病例"), QStringLiteral("身高"), 0),
        QString());
}

TEST(FieldAttributes, TextsWithCharactersGbkLacksKeepEveryPart) {
    TempDir t;
    const QString db = t.file("u.mdb");
    struct Case {
        const char16_t* table;
        const char16_t* field;
        const char16_t* description;
        const char16_t* dictionary;
        const char16_t* flag;
    } cases[] = {
        {u"体检", u"BSA", u"体表面积(m²)", u"", u""},
        {u"体检", u"片", u"超声图片(µm)", u"", u"文件"},
        {u"体检", u"Maß", u"", u"字典ß", u"文件"},
        {u"体检²", u"ID", u"标识码", u"", u""},
        {u"体检²", u"情绪", u"😀 表情", u"", u"文件"},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(writeFieldAttribute(
            db, QString::fromUtf16(c.table),
            field(QString::fromUtf16(c.field), QString::fromUtf16(c.description),
                  QString::fromUtf16(c.dictionary), QString::fromUtf16(c.flag))))
            << QString::fromUtf16(c.field).toStdString();
    // Read only after all writes, so an entry harmed by a later one is found. The two table names
    // differ by one character that GBK lacks, so losing it would merge their sections.
    for (const auto& c : cases) {
        const QString table = QString::fromUtf16(c.table);
        const QString name = QString::fromUtf16(c.field);
        EXPECT_EQ(readFieldAttribute(db, table, name, 0), QString::fromUtf16(c.description))
            << name.toStdString();
        EXPECT_EQ(readFieldAttribute(db, table, name, 1), QString::fromUtf16(c.dictionary))
            << name.toStdString();
        EXPECT_EQ(readFieldAttribute(db, table, name, 2), QString::fromUtf16(c.flag))
            << name.toStdString();
    }
}

TEST(FieldAttributes, ValueIsCutAt119Bytes) {
    TempDir t;
    const QString db = t.file("study.mdb");
    // Values go straight into the ini file here, past writeFieldAttribute, to get entries that the
    // reader has to cut.
    const QString ini = attributeFilePath(db);
    // 130 ASCII bytes: the first 119 count, so the flag after them is lost.
    ASSERT_TRUE(
        profile::writeString(ini, u"T", u"A", QString(127, u'd') + QStringLiteral(",,文件")));
    EXPECT_EQ(readFieldAttribute(db, QStringLiteral("T"), QStringLiteral("A"), 0),
              QString(119, u'd'));
    // The cut falls inside the description, so both commas and the flag are gone and the flag
    // reads as empty.
    EXPECT_EQ(readFieldAttribute(db, QStringLiteral("T"), QStringLiteral("A"), 2), QString());
    // A description of 65 Chinese characters: byte 119 is half of the 60th.
    const QString longTitle(65, QChar(u'长'));
    ASSERT_TRUE(profile::writeString(ini, u"T", u"B", longTitle + QStringLiteral(",d,")));
    EXPECT_EQ(readFieldAttribute(db, QStringLiteral("T"), QStringLiteral("B"), 0),
              longTitle.first(59));
    // The dictionary ends at byte 119 exactly.
    ASSERT_TRUE(
        profile::writeString(ini, u"T", u"C", u'x' + longTitle.first(58) + QStringLiteral(",d,")));
    // The description takes 1 + 116 bytes, the comma is byte 118 and the d byte 119: the last byte
    // still counts.
    EXPECT_EQ(readFieldAttribute(db, QStringLiteral("T"), QStringLiteral("C"), 1),
              QStringLiteral("d"));
}

// A value may be longer than 119 bytes and still fit, as long as what is cut carries nothing. The
// loop writes and reads each entry to see whether the prediction holds.
TEST(FieldAttributes, EntryFitsWhenReadersGetEveryPartBack) {
    TempDir t;
    const QString db = t.file("study.mdb");
    const QString ch58(58, QChar(u'长')); // 116 bytes, with two commas 118
    // Half of a surrogate pair is no character, so it cannot be written. It adds nothing to the
    // byte count, which is why one letter and the two commas make 3.
    const QString lone(QChar(0xDC00));
    struct Case {
        QString table, name, description, dictionary, flag;
        // Length of the whole value with both commas: row F is 50 + 1 + 68 + 1 + 4 = 124. Its
        // dictionary ends at byte 119, so the flag is lost. Row E is the same without a flag, 120
        // bytes, and loses just its last comma.
        qsizetype bytes;
        AttributeEntryCheck check;
    } cases[] = {
        {"T", "A", QString(117, u'd'), {}, {}, 119, AttributeEntryCheck::Fits},
        // Only commas before empty parts are cut.
        {"T", "B", QString(118, u'd'), {}, {}, 120, AttributeEntryCheck::Fits},
        {"T", "C", QString(119, u'd'), {}, {}, 121, AttributeEntryCheck::Fits},
        {"T", "D", QString(120, u'd'), {}, {}, 122, AttributeEntryCheck::TooLong},
        {"T", "E", QString(50, u'd'), QString(68, u'k'), {}, 120, AttributeEntryCheck::Fits},
        {"T", "F", QString(50, u'd'), QString(68, u'k'), FileFlag, 124,
         AttributeEntryCheck::TooLong},
        // A long description would cost the file flag.
        {"T", "G", ch58, {}, FileFlag, 122, AttributeEntryCheck::TooLong},
        {"T", "H", ch58.first(56), {}, FileFlag, 118, AttributeEntryCheck::Fits},
        // A character GBK lacks takes four bytes, and is lost whole when cut.
        {"T", "I", QString(115, u'd') + QChar(u'²'), {}, {}, 121, AttributeEntryCheck::Fits},
        {"T", "J", QString(116, u'd') + QChar(u'²'), {}, {}, 122, AttributeEntryCheck::TooLong},
        {"T", "K", u'a' + lone, {}, {}, 3, AttributeEntryCheck::Unwritable},
        {"T", u'L' + lone, "a", {}, {}, 3, AttributeEntryCheck::Unwritable},
        {u'T' + lone, "M", "a", {}, {}, 3, AttributeEntryCheck::Unwritable},
        // A comma would split the description, or the dictionary, when read.
        {"T", "N", "身高, cm", {}, {}, 10, AttributeEntryCheck::HasComma},
        {"T", "O", "d", "k,x", {}, 6, AttributeEntryCheck::HasComma},
        {"T", "P", "身高，cm", {}, {}, 10, AttributeEntryCheck::Fits},
    };
    for (const auto& c : cases) {
        const FieldInfo f = field(c.name, c.description, c.dictionary, c.flag);
        const std::string which = c.name.toStdString();
        EXPECT_EQ(attributeValueBytes(f), c.bytes) << which;
        EXPECT_EQ(checkAttributeEntry(c.table, f), c.check) << which;
        // What the check promises is what a reader gets back.
        const bool written = writeFieldAttribute(db, c.table, f);
        // Entries that are too long or hold a comma are still written: the check warns, but the
        // writer does not refuse. Row N comes back with 身高 as description and cm as dictionary.
        EXPECT_EQ(written, c.check != AttributeEntryCheck::Unwritable) << which;
        const bool whole = written && readFieldAttribute(db, c.table, c.name, 0) == c.description &&
                           readFieldAttribute(db, c.table, c.name, 1) == c.dictionary &&
                           readFieldAttribute(db, c.table, c.name, 2) == c.flag;
        // Works both ways: an entry that fits must come back whole, and one that does not must
        // lose something, so the check may not be stricter than needed.
        EXPECT_EQ(whole, c.check == AttributeEntryCheck::Fits) << which;
    }
}

TEST(FieldAttributes, WriteToAnUnwritablePlaceFailsAndCreatesNothing) {
    TempDir t;
    // A path below a plain file, where no folder can be made.
    const QString db = t.write("afile", "plain") + QStringLiteral("/study.mdb");
    EXPECT_FALSE(writeFieldAttribute(db, QStringLiteral("T"),
                                     field(QStringLiteral("A"), QStringLiteral("a"), {}, {})));
    EXPECT_FALSE(QFileInfo::exists(attributeFilePath(db)));
    EXPECT_EQ(t.read("afile"), QByteArray("plain"));
    // A text that cannot be written at all (half of a surrogate pair) changes nothing either.
    const QString good = t.file("good.mdb");
    ASSERT_TRUE(writeFieldAttribute(good, QStringLiteral("T"),
                                    field(QStringLiteral("A"), QStringLiteral("a"), {}, {})));
    // Taken after a good write, so the refused one is shown to leave the existing file byte for
    // byte.
    const QByteArray before = t.read("good.ini");
    EXPECT_FALSE(writeFieldAttribute(good, QStringLiteral("T"),
                                     field(QStringLiteral("A"), QString(QChar(0xDE00)), {}, {})));
    EXPECT_EQ(t.read("good.ini"), before);
}

// The return value counts every field of the table, while the list stops at 200; 230 against 200
// tells the caller that fields were left out.
TEST(FieldAttributes, ReadTableFieldsFillsAtMost200AndCountsAll) {
    TempDir t;
    const QString path = t.file("study.mdb");
    auto db = engine::Workspace().createDatabase(path);
    QList<engine::FieldDef> defs;
    // Even fields are Text of 20, odd ones Long of 4, so a type or size taken from a neighbour
    // shows.
    for (int i = 0; i < 230; ++i)
        defs.append(
            {QStringLiteral("F%1").arg(i), i % 2 ? engine::Long : engine::Text, i % 2 ? 4 : 20});
    db->createTable(QStringLiteral("Big"), defs);
    db->createTable(QStringLiteral("病例"), {{QStringLiteral("编号"), engine::Long, 4},
                                             {QStringLiteral("心电"), engine::Text, 50},
                                             {QStringLiteral("备注 "), engine::Memo, 0}});
    // Stored as big and f1 but looked up as Big and F1: names in the ini file match without regard
    // to case.
    ASSERT_TRUE(writeFieldAttribute(
        path, QStringLiteral("big"),
        field(QStringLiteral("f1"), QStringLiteral("第二"), QStringLiteral("字典"), {})));
    // A value with blanks inside the parts, as other writers may leave it.
    ASSERT_TRUE(
        profile::writeString(attributeFilePath(path), u"病例", u"心电", u" 心电图 , , 文件 "));
    // A name ending in a blank is found again (the file holds it trimmed).
    ASSERT_TRUE(
        writeFieldAttribute(path, QStringLiteral("病例"),
                            field(QStringLiteral("备注 "), QStringLiteral("说明"), {}, {})));

    // Looked up by name, because system tables take positions in the same list.
    const int big = db->tableDefPosition(u"Big");
    const int cases = db->tableDefPosition(u"病例");
    ASSERT_GE(big, 0);
    ASSERT_GE(cases, 0);

    QList<FieldInfo> fields;
    EXPECT_EQ(readTableFields(*db, big, fields), 230);
    ASSERT_EQ(fields.size(), 200);
    EXPECT_EQ(fields[0].name, QStringLiteral("F0"));
    EXPECT_EQ(fields[0].type, engine::Text);
    EXPECT_EQ(fields[0].size, 20);
    EXPECT_EQ(fields[0].description, QString());
    EXPECT_EQ(fields[1].type, engine::Long);
    EXPECT_EQ(fields[1].description, QStringLiteral("第二"));
    EXPECT_EQ(fields[1].dictionary, QStringLiteral("字典"));
    EXPECT_FALSE(fields[1].isFileField());
    EXPECT_EQ(fields[199].name, QStringLiteral("F199"));

    // The same list is used again: the 200 earlier fields must be replaced, not added to.
    EXPECT_EQ(readTableFields(*db, cases, fields), 3);
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[2].description, QStringLiteral("说明"));
    EXPECT_EQ(fields[1].name, QStringLiteral("心电"));
    // Parts are trimmed here as in splitAttributeValue, so the blank middle part is empty and the
    // flag is recognised.
    EXPECT_EQ(fields[1].description, QStringLiteral("心电图"));
    EXPECT_EQ(fields[1].dictionary, QString());
    EXPECT_EQ(fields[1].fileFlag, FileFlag);
    EXPECT_TRUE(fields[1].isFileField());

    // Positions outside the list give 0 and no fields.
    for (int position : {-1, db->tableDefCount(), db->tableDefCount() + 5}) {
        // The list still holds three fields at the first of these calls, so it must be cleared
        // even when there is nothing to read.
        EXPECT_EQ(readTableFields(*db, position, fields), 0) << position;
        EXPECT_TRUE(fields.isEmpty());
    }
}
