/*
 * Exports a record browser's rows to a new Access file and checks what lands on disk. The fixture
 * builds a source database with a records table, a dictionary table, field attributes and linked
 * files, then opens a browser on the records; its tests change the grid or the table, call
 * exportToAccess and look at the returned count and the prompt's texts. The round trip reads the
 * file with a strict reader and with the program's engine, then imports it into an empty database.
 * The key test builds a database of its own, since it needs an index.
 */
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "exchange/exportaccess.h"
#include "exchange/import.h"
#include "records/browser.h"
#include "support/accessreaders.h"
#include "support/gridtexts.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;
using engine::Value;

namespace {

const QString Table = QStringLiteral("就诊记录");
const QString Names = QStringLiteral("Names");

// Says no to the questions an import may ask and gives an empty name for a new table, so the round
// trip has to succeed without help from a user.
class QuietImport final : public ImportHandler {
public:
    bool askRename(const QString&, const QString&) override { return false; }
    QString newTableName(const QString&, const QString&) override { return {}; }
    void reportProgress(float, const QString&) override {}
    void refreshCatalogue() override {}
    bool keepPartial(const QString&, const QString&) override { return false; }
};

// Every record of a table, its cells as the browser shows them.
QList<QStringList> shownRecords(engine::Database& db, const QString& table) {
    RecordBrowser b(&db);
    test::ScriptedPrompt prompt;
    EXPECT_TRUE(b.openTable(db.tableDefPosition(table), prompt).ok());
    b.showAllRecords();
    QList<QStringList> rows;
    // Row 0 holds the headers and column 0 the row numbers, so both loops start at 1. Column
    // widths are not looked at, so hidden fields are included.
    for (int r = 1; r < b.grid.rows(); ++r) {
        QStringList cells;
        for (int c = 1; c < b.grid.cols(); ++c)
            cells << b.grid.textMatrix(r, c);
        rows << cells;
    }
    return rows;
}

class AccessFileExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        test::TableSpec visits{Table,
                               {{QStringLiteral("ID"), Text, 10},
                                {QStringLiteral("姓名"), Text, 20},
                                {QStringLiteral("体重"), Double, 8},
                                {QStringLiteral("就诊"), Date, 8},
                                {QStringLiteral("吸烟"), Boolean, 1},
                                {QStringLiteral("费用"), Currency, 8},
                                {QStringLiteral("备注"), Memo, 0}},
                               {}};
        // Odd i gives 张三 and -1 (yes), even i the name with quotation marks and 0. Record 3 has no
        // weight, and record 4 has a memo of 3000 characters. For i = 1 the weight is 0.1 + 0.2,
        // which as a double is not the same as 0.3, and the cost is 922337203685477.5801, whose 19
        // digits are more than a double can keep.
        for (int i = 1; i <= 6; ++i)
            visits.records << QList<Value>{
                QStringLiteral("P%1").arg(i),
                i % 2 ? QStringLiteral("张三") : QStringLiteral("李\"四\""),
                i == 3 ? Value() : Value(0.1 * i + 0.2),
                QStringLiteral("2020-01-%1").arg(i, 2, 10, QLatin1Char('0')),
                qint64(i % 2 ? -1 : 0),
                QStringLiteral("922337203685477.580%1").arg(i),
                i == 4 ? Value(QString(3000, u'长')) : Value(QStringLiteral("备注 %1").arg(i))};
        test::TableSpec names{
            Names,
            {{QStringLiteral("值"), Text, 20}, {QStringLiteral("说明"), Text, 40}},
            {{QStringLiteral("张三"), QStringLiteral("第一位")},
             {QStringLiteral("李\"四\""), Value()}}};
        source = test::makeDatabase(dir.file(QStringLiteral("study.mdb")), {visits, names});
        ASSERT_TRUE(writeFieldAttribute(
            source, Table,
            {QStringLiteral("ID"), engine::Text, 10, QStringLiteral("病人编号"), {}, {}}));
        // The last value names the dictionary table; the round trip reads it back as attribute 1,
        // and the description as attribute 0.
        ASSERT_TRUE(writeFieldAttribute(
            source, Table,
            {QStringLiteral("姓名"), engine::Text, 20, QStringLiteral("姓名"), {}, Names}));
        ASSERT_TRUE(writeFieldAttribute(
            source, Names,
            {QStringLiteral("值"), engine::Text, 20, QStringLiteral("字典值"), {}, {}}));
        const QString linked = linkedFileFolder(source, Table).valueOr({});
        ASSERT_TRUE(QDir().mkpath(linked));
        // The names start with the ID of their record. The .txt file is there to be left behind:
        // P3 is exported, yet the round trip expects only the .JPG and the .doc beside the new
        // file.
        for (const char* name : {"P1_a.JPG", "P2_b.doc", "P3_c.txt"})
            dir.write(QStringLiteral("study_%1/").arg(Table) + QLatin1StringView(name), name);
        db = engine::Workspace().openDatabase(source);
        browser = std::make_unique<RecordBrowser>(db.get());
        ASSERT_TRUE(browser->openTable(db->tableDefPosition(Table), prompt).ok());
        browser->showAllRecords();
    }

    // Members are destroyed in reverse order, so the browser goes before the database whose raw
    // pointer it was given, and the folder with the files goes last.
    test::TempDir dir;
    QString source;
    std::unique_ptr<engine::Database> db;
    std::unique_ptr<RecordBrowser> browser;
    test::ScriptedPrompt prompt;
};

// The file holds the shown records (hidden fields too) and the dictionary
// table whole; the strict reader finds both through the catalogue; the
// program reads back what the grid showed; the attribute file and linked
// files are beside it; and importing it gives the same records again.
TEST_F(AccessFileExportTest, ShownRecordsDictionaryAttributesAndLinkedFilesRoundTrip) {
    Grid& g = browser->grid;
    g.removeItem(6); // a query left records 1 to 5
    // Column 3 is 体重. Width 0 hides it, but its texts stay in the grid and are gathered below, so
    // the comparison fails if the export drops hidden fields.
    g.setColWidth(3, 0);
    QList<QStringList> shown;
    for (int r = 1; r < g.rows(); ++r) {
        QStringList cells;
        for (int c = 1; c < g.cols(); ++c)
            cells << g.textMatrix(r, c);
        shown << cells;
    }
    const QString target = dir.file(QStringLiteral("out.mdb"));
    // Counts the five shown records only; the dictionary table's two rows are not added.
    EXPECT_EQ(exportToAccess(*browser, target, prompt), 5);
    EXPECT_EQ(prompt.texts().last(), QStringLiteral("导出记录数目为 5 条。"));

    QString failure;
    const auto strict = test::strictReaderTables(target, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(strict.keys(), (QStringList{Names, Table}));
    EXPECT_EQ(strict.value(Table).rows, 5);
    // Record and field positions count from 0 here: field 5 of record 0 is the cost of P1. Doubles
    // of this size lie 0.125 apart, so a pass through one would turn .5801 into .625.
    EXPECT_EQ(strict.value(Table).records.value(0).value(5),
              QStringLiteral("922337203685477.5801"));
    EXPECT_EQ(strict.value(Table).records.value(3).value(6), QString(3000, u'长'));
    EXPECT_EQ(strict.value(Names).rows, 2);

    auto exported = engine::Workspace().openDatabase(target);
    EXPECT_EQ(shownRecords(*exported, Table), shown);
    EXPECT_EQ(shownRecords(*exported, Names), shownRecords(*db, Names));
    EXPECT_EQ(readFieldAttribute(target, Table, QStringLiteral("ID"), 0), u"病人编号");
    EXPECT_EQ(readFieldAttribute(target, Table, QStringLiteral("姓名"), 1), Names);
    EXPECT_EQ(readFieldAttribute(target, Names, QStringLiteral("值"), 0), u"字典值");
    EXPECT_EQ(QDir(linkedFileFolder(target, Table).valueOr({})).entryList(QDir::Files, QDir::Name),
              (QStringList{"P1_a.JPG", "P2_b.doc"}));

    // This database starts without tables, so no imported name can collide. The count of 2 below
    // includes the dictionary table.
    const QString back = test::makeDatabase(dir.file(QStringLiteral("back.mdb")));
    auto imported = engine::Workspace().openDatabase(back);
    QuietImport handler;
    const ImportReport report = importDatabase(*imported, target, prompt, handler);
    EXPECT_EQ(report.importedTables, 2);
    EXPECT_EQ(shownRecords(*imported, Table), shown);
    EXPECT_EQ(shownRecords(*imported, Names), shownRecords(*db, Names));
    EXPECT_EQ(readFieldAttribute(back, Table, QStringLiteral("姓名"), 1), Names);
    EXPECT_EQ(QDir(linkedFileFolder(back, Table).valueOr({})).entryList(QDir::Files, QDir::Name),
              (QStringList{"P1_a.JPG", "P2_b.doc"}));
}

// A table name whose sort key is not made here (the hyphen's) could not be
// looked up in the file: refused with the reason and the way out, nothing
// written, an existing file left as it was.
TEST_F(AccessFileExportTest, ATableNameTheFileCannotHoldIsRefusedLeavingTheTargetAlone) {
    const QString unkeyed = test::makeDatabase(dir.file(QStringLiteral("cn.mdb")),
                                               {{QStringLiteral("病人-随访"),
                                                 {{QStringLiteral("ID"), engine::Text, 10}},
                                                 {{QStringLiteral("a")}}}});
    db = engine::Workspace().openDatabase(unkeyed);
    browser = std::make_unique<RecordBrowser>(db.get());
    ASSERT_TRUE(browser->openTable(db->tableDefPosition(u"病人-随访"), prompt).ok());
    browser->showAllRecords();
    const QString target = dir.write(QStringLiteral("old.mdb"), "not to be lost");
    prompt.answers = {true};
    // -1 marks a failed export, where a successful one returns its record count.
    EXPECT_EQ(exportToAccess(*browser, target, prompt), -1);
    const QString message = prompt.texts().last();
    EXPECT_TRUE(message.contains(u"“-”")) << message.toStdString();
    EXPECT_TRUE(message.contains(u"本程序的数据库")) << message.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("old.mdb")), QByteArray("not to be lost"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("old.ini"))));
    // The pattern also matches names that only begin with old.mdb, so a leftover working file with
    // a longer name would raise the count above 1.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("old.mdb*")}, QDir::Files).size(), 1);
}

// Key values an Access key takes as the same (they differ only in trailing
// spaces) leave the file without its key, and the export says so.
TEST(AccessFileExportKey, RepeatedKeyValuesLeaveTheKeyOutAndSaySo) {
    test::TempDir dir;
    const QString source = test::makeDatabase(dir.file(QStringLiteral("keys.mdb")),
                                              {{QStringLiteral("k"),
                                                {{QStringLiteral("ID"), engine::Text, 10}},
                                                {{QStringLiteral("A")}, {QStringLiteral("A ")}}}});
    auto db = engine::Workspace().openDatabase(source);
    db->createIndex(QStringLiteral("k"),
                    {QStringLiteral("PrimaryKey"), QStringLiteral("ID"), true, true});
    RecordBrowser browser(db.get());
    test::ScriptedPrompt prompt;
    ASSERT_TRUE(browser.openTable(db->tableDefPosition(u"k"), prompt).ok());
    browser.showAllRecords();
    // Both records are written although the key is left out: 2 is returned, not -1.
    ASSERT_EQ(exportToAccess(browser, dir.file(QStringLiteral("out.mdb")), prompt,
                             AccessExportKind::AccessFile),
              2);
    EXPECT_TRUE(prompt.texts().contains(
        QStringLiteral("数据表 k 的主键字段 ID 有空白或重复的值，导出的数据表没有主键。")))
        << prompt.texts().join(u'\n').toStdString();
}

} // namespace
