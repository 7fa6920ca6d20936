/*
 * Drives a record browser and its table views over a temporary database, and checks the texts,
 * widths and order of the grid together with the messages shown. A table is created and filled
 * through the engine and opened by its position, and its records are then put in the grid, where
 * row 0 holds the captions and column 0 the row numbers. Some tests change the file directly and
 * reopen the database, after which the pointer to it must be fetched anew. The later ones cover
 * views sharing a document, the register of open tables and a damaged file.
 */
#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "query/recordquery.h"
#include "records/browser.h"
#include "records/displayedfields.h"
#include "records/opentables.h"
#include "support/craftedtable.h"
#include "support/gridtexts.h"
#include "support/qtprint.h"
#include "support/scriptedprompt.h"
#include "support/sqlitefile.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class BrowserTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // with db still null.
    void SetUp() override {
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("study.mdb"))),
                  CreateResult::Created);
        db = state.currentDatabase();
    }

    // Finds the table's position by name, opens it and fills the grid. EXPECT is used because
    // GoogleTest's ASSERT macros return without a value, which a function returning a pointer
    // cannot do.
    std::unique_ptr<RecordBrowser> open(const QString& table) {
        auto b = std::make_unique<RecordBrowser>(db);
        EXPECT_TRUE(b->openTable(db->tableDefPosition(table), prompt).ok());
        b->showAllRecords(metrics);
        return b;
    }

    test::TempDir dir;
    DatabaseState state;
    // Borrowed from state and usable until the database is closed; a test that reopens the file
    // must assign it again.
    engine::Database* db = nullptr;
    // Fixed metrics let the widths be checked exactly: at 100 for a character, 12 characters are
    // 1200 wide.
    TextMetrics metrics{100, 250};
    test::ScriptedPrompt prompt;
};

TEST_F(BrowserTest, FillsTheGridByTheContract) {
    using namespace engine;
    db->createTable(QStringLiteral("visit"), {{QStringLiteral("ID"), Text, 16},
                                              {QStringLiteral("c"), Text, 1},
                                              {QStringLiteral("when"), Date, 8},
                                              {QStringLiteral("t"), Time, 8},
                                              {QStringLiteral("w"), Double, 8},
                                              {QStringLiteral("ok"), Boolean, 1},
                                              {QStringLiteral("n"), Text, 10}});
    db->insertRow(QStringLiteral("visit"),
                  {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("2005-3-4"), Value(),
                   0.15, qint64(1), Value()});
    db->insertRow(QStringLiteral("visit"), {QStringLiteral("b"), Value(), Value(), Value(), Value(),
                                            qint64(0), QStringLiteral("n")});
    auto b = open(QStringLiteral("visit"));
    const Grid& g = b->grid;
    // The header and two records make three rows; the row number and seven fields make eight
    // columns, so field i stands in column i + 1.
    EXPECT_EQ(g.rows(), 3);
    EXPECT_EQ(g.cols(), 8);
    EXPECT_EQ(g.fixedCols(), 2);
    EXPECT_EQ(g.textMatrix(0, 0), QStringLiteral("序号"));
    EXPECT_EQ(g.textMatrix(0, 3), QStringLiteral("when"));
    EXPECT_EQ(test::columnTexts(g, 0), QStringList({"1", "2"}));
    EXPECT_EQ(test::columnTexts(g, 3), QStringList({"2005-03-04", ""}));
    EXPECT_EQ(test::columnTexts(g, 5), QStringList({"0.15", ""}));
    EXPECT_EQ(test::columnTexts(g, 6), QStringList({"True", "False"}));
    EXPECT_EQ(g.rowHeight(0), 425);
    EXPECT_EQ(g.colWidth(0), 410);
    EXPECT_EQ(g.colWidth(1), 1200); // Text over 10: 12 characters
    // The rule for short texts would give (1 + 0.1) * 100 = 110, which is below the minimum, so
    // the minimum applies.
    EXPECT_EQ(g.colWidth(2), 454);  // Text of 1: the 8 mm minimum
    EXPECT_EQ(g.colWidth(3), 1010); // Date
    EXPECT_EQ(g.colWidth(4), 810);  // Time
    EXPECT_EQ(g.colWidth(5), 510);  // anything else
    EXPECT_EQ(g.colWidth(7), 1010); // Text of 10: (10 + 0.1) characters
    EXPECT_EQ(b->caption(), db->name() + QStringLiteral("--visit"));
    EXPECT_EQ(b->linkedFolder, QString());
    EXPECT_FALSE(QDir(linkedFileFolder(db->name(), QStringLiteral("visit")).valueOr({})).exists());
}

TEST_F(BrowserTest, EmptyOneFieldTableAndFileFields) {
    db->createTable(QStringLiteral("one"), {{QStringLiteral("ID"), engine::Text, 16}});
    FieldInfo flag{QStringLiteral("ID"), engine::Text, 16, QStringLiteral("编号"), FileFlag, {}};
    writeFieldAttribute(db->name(), QStringLiteral("one"), flag);
    auto b = open(QStringLiteral("one"));
    EXPECT_EQ(b->grid.rows(), 1);
    // With one field, the number column alone is fixed; the table above fixes two.
    EXPECT_EQ(b->grid.fixedCols(), 1);
    EXPECT_EQ(b->fields[0].description, QStringLiteral("编号"));
    EXPECT_EQ(b->linkedFolder,
              linkedFileFolder(db->name(), QStringLiteral("one")).valueOr({}) + u'/');
    EXPECT_TRUE(QDir(b->linkedFolder).exists());
    EXPECT_FALSE(b->totalsText().has_value());

    // Row 0 is the header, so no record is current: the commands that need one must be off, while
    // adding and querying stay on.
    b->grid.setRow(0);
    RecordBrowser::MenuState s = b->menuState({});
    EXPECT_TRUE(s.add && s.query);
    EXPECT_FALSE(s.modify || s.remove || s.removeSelection || s.statistics || s.search);
    EXPECT_FALSE(b->headerClick(1));

    RecordBrowser missing(db);
    const Result<> opened = missing.openTable(999, prompt);
    // The engine's reason comes back for the caller to show.
    EXPECT_TRUE(opened.error().startsWith(u"不能打开数据表")) << opened.error().toStdString();
    // The expected opening is seven characters long, so a length over eight shows that a reason
    // follows it.
    EXPECT_GT(opened.error().size(), 8);
    EXPECT_EQ(RecordBrowser(nullptr).openTable(0, prompt).error(),
              u"没有打开的数据库，不能打开数据表。");
}

// A table name from a crafted file that would lead the folder out of the
// database's folder: the records show, no folder is made, the user is told.
TEST_F(BrowserTest, NoLinkedFileFolderOutsideTheDatabaseFolder) {
    // Put behind the prefix study_, this name leads through study_u and out again to victim, which
    // is why both names are looked for on disk below.
    const QString escaping = QStringLiteral("u/../victim");
    const QString path = db->name();
    // The file is about to be changed outside the engine. The path was copied beforehand, and db
    // must not be used until it is assigned again.
    state.closeCurrentDatabase();
    ASSERT_TRUE(test::craftTableWithFileField(path, escaping, 1));
    ASSERT_EQ(state.openDatabaseFile(path), OpenResult::Opened);
    db = state.currentDatabase();
    auto b = open(escaping);
    EXPECT_EQ(b->grid.rows(), 2);
    EXPECT_TRUE(b->fields[1].isFileField());
    EXPECT_EQ(b->linkedFolder, QString());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("victim"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("study_u"))));
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_TRUE(prompt.shown[0].text.contains(escaping));
}

// The grid holds text: a binary value shows as "0x" and its bytes in
// hexadecimal, and so does a value whose bytes are no UTF-8 text, which a
// foreign file can put into any field.
TEST_F(BrowserTest, BinaryValuesShowAsHexadecimal) {
    using namespace engine;
    db->createTable(QStringLiteral("t"), {{QStringLiteral("ID"), Text, 16},
                                          {QStringLiteral("b"), Binary, 0},
                                          {QStringLiteral("s"), Text, 20}});
    // The first value needs its length: it begins with a zero byte, where QByteArray would
    // otherwise stop and hold nothing. In a Binary field even readable text shows as hexadecimal,
    // and empty bytes show as 0x where a null shows as an empty text.
    const struct {
        const char* key;
        Value binary;
        const char* shown;
    } cases[] = {
        {"bytes", QByteArray("\x00\xFF\x41\x0a", 4), "0x00FF410A"},
        {"utf8 bytes", QByteArray("ok"), "0x6F6B"},
        {"text", QStringLiteral("病"), "0xE79785"},
        {"empty", QByteArray(""), "0x"},
        {"null", Value(), ""},
    };
    for (const auto& c : cases)
        db->insertRow(QStringLiteral("t"), {QString::fromUtf8(c.key), c.binary, Value()});
    // Bytes that are no UTF-8, stored as a blob and as a text.
    ASSERT_EQ(test::SqliteFile(db->name())
                  .exec("INSERT INTO t VALUES('blob', NULL, X'C328'),"
                        "('text', NULL, CAST(X'C328' AS TEXT))"),
              SQLITE_OK);
    state.closeCurrentDatabase();
    ASSERT_EQ(state.openDatabaseFile(dir.file(QStringLiteral("study.mdb"))), OpenResult::Opened);
    db = state.currentDatabase();

    auto b = open(QStringLiteral("t"));
    QStringList shown;
    for (const auto& c : cases)
        shown << QString::fromUtf8(c.shown);
    EXPECT_EQ(test::columnTexts(b->grid, 2), shown + QStringList({QString(), QString()}));
    // In UTF-8 the byte C3 must be followed by one from 80 to BF. 28 is not, so both rows show as
    // hexadecimal, whether stored as blob or text.
    EXPECT_EQ(test::columnTexts(b->grid, 3),
              QStringList(std::size(cases), QString()) + QStringList({"0xC328", "0xC328"}));
}

TEST_F(BrowserTest, HeaderClicksSortByTheFieldType) {
    using namespace engine;
    db->createTable(QStringLiteral("t"), {{QStringLiteral("ID"), Text, 16},
                                          {QStringLiteral("n"), Long, 4},
                                          {QStringLiteral("d"), Date, 8},
                                          {QStringLiteral("s"), Text, 20}});
    // Sorting by type must differ from sorting by text: as texts, 40 would come before 5. The two
    // fives and the two spellings of alpha give equal keys.
    const QList<QList<Value>> rows = {
        {QStringLiteral("k1"), qint64(5), QStringLiteral("2005-03-04"), QStringLiteral("beta")},
        {QStringLiteral("k2"), qint64(40), QStringLiteral("1999-12-31"), QStringLiteral("Alpha")},
        {QStringLiteral("k3"), qint64(5), QStringLiteral("2010-01-01"), QStringLiteral("gamma")},
        {QStringLiteral("k4"), qint64(-1), QStringLiteral("2001-06-15"), QStringLiteral("ALPHA")},
    };
    for (const auto& r : rows)
        db->insertRow(QStringLiteral("t"), r);
    auto b = open(QStringLiteral("t"));
    Grid& g = b->grid;
    auto click = [&](int col) {
        b->pressedRow = 0;
        b->pressedCol = col;
        EXPECT_TRUE(b->headerClick(col));
        return test::columnTexts(g, 1);
    };
    // The first click on a column sorts ascending, the next one reverses.
    EXPECT_EQ(click(2), QStringList({"k4", "k1", "k3", "k2"}));
    // k1 and k3 both hold 5 and keep their order in the descending sort too. Merely turning the
    // ascending list round would put k3 before k1.
    EXPECT_EQ(click(2), QStringList({"k2", "k1", "k3", "k4"}));
    // Row numbers bring the order of the table back in one click.
    EXPECT_EQ(click(0), QStringList({"k1", "k2", "k3", "k4"}));
    click(0);
    EXPECT_EQ(test::columnTexts(g, 0), QStringList({"4", "3", "2", "1"}));
    // Dates as dates; a column clicked again after another starts ascending.
    EXPECT_EQ(click(3), QStringList({"k2", "k4", "k1", "k3"}));
    EXPECT_EQ(click(3), QStringList({"k3", "k1", "k4", "k2"}));
    // The sort by date left k3 before k1, and as both hold 5 they stay so, between -1 and 40.
    EXPECT_EQ(click(2), QStringList({"k4", "k3", "k1", "k2"}));
    // Texts ignore letter case; rows with equal keys keep their order.
    EXPECT_EQ(click(4), QStringList({"k4", "k2", "k1", "k3"}));
    // A refill forgets the order: the next click sorts ascending again.
    b->showAllRecords(metrics);
    // The refill put k2 before k4 again, so these equal keys now come out the other way round than
    // before it.
    EXPECT_EQ(click(4), QStringList({"k2", "k4", "k1", "k3"}));
    EXPECT_EQ(click(4), QStringList({"k3", "k1", "k2", "k4"}));
    EXPECT_EQ(g.col(), 4) << "the pressed cell is current again";
}

// Records added or deleted after the browser opened, an empty table's first
// records included, take part in the query and the totals once the record
// set is opened again.
TEST_F(BrowserTest, ReopenedRecordsCountTheNewRecords) {
    db->createTable(QStringLiteral("t"), {{QStringLiteral("ID"), engine::Text, 16},
                                          {QStringLiteral("n"), engine::Long, 4}});
    auto b = open(QStringLiteral("t"));
    EXPECT_EQ(b->totalsText(), std::nullopt);
    for (auto [k, n] : {std::pair{"a", 12}, {"b", 20}})
        db->insertRow(QStringLiteral("t"), {QString::fromLatin1(k), qint64(n)});
    b->reopenRecords();
    b->showAllRecords(metrics);
    // The field index counts from zero, so 1 is n, which stands in grid column 2. Of 12 and 20
    // only 20 is at least 15, hence two records in the table and one shown. A failed query gives
    // -1 and so a mismatch.
    EXPECT_EQ(
        query::runQuery(*b, 1, QStringLiteral("15"), query::AtLeast, query::WholeTable).valueOr(-1),
        2);
    EXPECT_EQ(b->totalsText(), QStringLiteral("表中数据记录总数：2\n显示的记录总数：1"));
}

TEST_F(BrowserTest, TotalsAndClosingCount) {
    db->createTable(QStringLiteral("t"), {{QStringLiteral("ID"), engine::Text, 16}});
    for (const char* k : {"a", "b", "c"})
        db->insertRow(QStringLiteral("t"), {QString::fromLatin1(k)});
    auto b = open(QStringLiteral("t"));
    b->grid.removeItem(2);
    EXPECT_EQ(b->totalsText(), QStringLiteral("表中数据记录总数：3\n显示的记录总数：2"));

    // The closing count comes from the table, not from the grid, which has lost a row. It is the
    // last call made on each browser here; the next case opens a new one.
    EXPECT_EQ(b->closingRecordCount(), 3);
    b = open(QStringLiteral("t"));
    db->insertRow(QStringLiteral("t"), {QStringLiteral("d")});
    EXPECT_EQ(b->closingRecordCount(), 4);
    // A table emptied in the window reports 0 rather than keeping the old count.
    b = open(QStringLiteral("t"));
    db->deleteAll(QStringLiteral("t"));
    EXPECT_EQ(b->closingRecordCount(), 0);
}

TEST_F(BrowserTest, DisplayedFieldsAndTheirPanel) {
    db->createTable(QStringLiteral("t"), {{QStringLiteral("ID"), engine::Text, 16},
                                          {QStringLiteral("a"), engine::Long, 4},
                                          {QStringLiteral("b"), engine::Long, 4}});
    auto b = open(QStringLiteral("t"));
    QList<ShownColumn> shown = shownColumns(b->grid);
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].caption, QStringLiteral("序号"));
    EXPECT_EQ(shown[3].caption, QStringLiteral("b"));
    applyShownColumns(b->grid, {false, true, true, false});
    // A hidden column stays in the grid with width 0, and the shown ones get one fixed width
    // instead of the width the fill gave them.
    EXPECT_EQ(b->grid.colWidth(0), 0);
    EXPECT_EQ(b->grid.colWidth(1), 1134);
    EXPECT_EQ(b->grid.colWidth(2), 1134);
    EXPECT_EQ(b->grid.colWidth(3), 0);
    b->showAllRecords(metrics);
    EXPECT_NE(b->grid.colWidth(0), 0) << "a fresh fill shows every column";

    // Eight boxes fill rows of three, three and two.
    FieldPanelLayout layout = layoutPanel(8, 90, 25, 6, 20, 8);
    ASSERT_EQ(layout.boxes.size(), 8);
    EXPECT_EQ(layout.boxes[0].topLeft(), QPointF(1, 1));
    // Boxes run along the rows: box 4 is in the second row and second column, so it lies at 1 + 90
    // / 3 = 31 across and 1 + 6 = 7 down.
    EXPECT_EQ(layout.boxes[4].topLeft(), QPointF(31, 7));
    EXPECT_EQ(layout.boxes[7].topLeft(), QPointF(31, 13));
    // The row count is not rounded up: 8 / 3 * 6 + 6 = 22. The height below is then 8 + 22 + 13 =
    // 43.
    EXPECT_DOUBLE_EQ(layout.button.top(), 8.0 / 3 * 6 + 6);
    EXPECT_DOUBLE_EQ(layout.dialogHeight, 8 + layout.button.top() + 13);
}

// Every view of a table shares the table's one document through OpenTables:
// records added, changed or deleted through one view show in the other, a
// whole-table query in one leaves the other listing every record, and the
// document goes with its last view.
TEST_F(BrowserTest, ViewsOfATableShareOneDocument) {
    using engine::Long;
    using engine::Text;
    db->createTable(QStringLiteral("t"),
                    {{QStringLiteral("k"), Text, 8}, {QStringLiteral("n"), Long, 4}});
    for (auto [k, n] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}})
        db->insertRow(QStringLiteral("t"), {QString::fromLatin1(k), qint64(n)});
    const int position = db->tableDefPosition(QStringLiteral("t"));
    // Declared outside the block so that it outlives the views pointing to it and can still be
    // asked for its count afterwards.
    OpenTables open;
    {
        TableView first(db, &open), second(db, &open);
        ASSERT_TRUE(first.openTable(position, prompt).ok());
        first.showAllRecords(metrics);
        ASSERT_TRUE(second.openTable(position, prompt).ok());
        EXPECT_EQ(&first.document(), &second.document());
        EXPECT_EQ(open.documentCount(), 1);
        second.showAllRecords(metrics);
        const QStringList all = {"a", "b", "c"};
        EXPECT_EQ(test::columnTexts(first.grid, 1), all);
        EXPECT_EQ(test::columnTexts(second.grid, 1), all);

        first.addRecord({CellValue::ofBytes("d"), CellValue::ofInteger(4)}, -1);
        EXPECT_EQ(test::columnTexts(second.grid, 1), QStringList({"a", "b", "c", "d"}));
        EXPECT_EQ(test::columnTexts(second.grid, 0), QStringList({"1", "2", "3", "4"}));
        // The row counts the header but the field counts from zero: this is n of record a, shown
        // in grid column 2.
        second.setStoredCell(1, 1, CellValue::ofInteger(20));
        EXPECT_EQ(first.grid.textMatrix(1, 2), QStringLiteral("20"));
        first.removeRecordRow(2);
        EXPECT_EQ(test::columnTexts(second.grid, 1), QStringList({"a", "c", "d"}));

        // The query reads the table again: the records it stores.
        ASSERT_TRUE(
            query::runQuery(second, 1, QStringLiteral("2"), query::AtLeast, query::WholeTable)
                .ok());
        // The edits above changed the shared document and not the table, so the query sees a = 1,
        // b = 2 and c = 3. With the edits it would have found a, c and d.
        EXPECT_EQ(test::columnTexts(second.grid, 1), QStringList({"b", "c"}));
        EXPECT_EQ(test::columnTexts(first.grid, 1), all);

        // A different name gets a document of its own, while one differing only in case shares it.
        // This reference ends with the block, before the count is checked.
        const auto other = open.document(db, QStringLiteral("T2"));
        EXPECT_NE(other.get(), &first.document());
        EXPECT_EQ(open.document(db, QStringLiteral("T")).get(), &first.document());
    }
    EXPECT_EQ(open.documentCount(), 0);
}

TEST(OpenTables, SlotsIgnoreCase) {
    OpenTables open;
    open.registerOpenTable(QStringLiteral("Visit"));
    EXPECT_TRUE(open.isTableOpen(QStringLiteral("VISIT")));
    open.unregisterOpenTable(QStringLiteral("visit"));
    EXPECT_FALSE(open.isTableOpen(QStringLiteral("Visit")));
    // Visit has given its slot back, so the names 0 to 200 fill 201 slots; 201 to 204 find none
    // left and are not recorded.
    for (int i = 0; i < 205; ++i)
        open.registerOpenTable(QString::number(i));
    EXPECT_TRUE(open.isTableOpen(QStringLiteral("200")));
    EXPECT_FALSE(open.isTableOpen(QStringLiteral("201")));
}

TEST_F(BrowserTest, ARecordThatCannotBeReadIsAnErrorNotAShortList) {
    db->createTable(QStringLiteral("t"), {{QStringLiteral("k"), engine::Long, 4},
                                          {QStringLiteral("m"), engine::Memo, 0}});
    for (int k = 1; k <= 300; ++k)
        db->insertRow(QStringLiteral("t"), {qint64(k), QString(400, QChar(u'a' + k % 26))});
    const QString path = db->name();
    state.closeCurrentDatabase();
    {
        // Without the history's pages, every page past the catalogue is the table's.
        test::SqliteFile file(path);
        ASSERT_EQ(file.exec("DROP TABLE \"mv]history\""), SQLITE_OK);
        // Dropping a table leaves its pages in the file as free ones. VACUUM rebuilds the file
        // without them, so the page spoiled below cannot be an unused one.
        ASSERT_EQ(file.exec("VACUUM"), SQLITE_OK);
    }
    {
        // Spoil a page well inside the table's records.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 page = 4096;
        // The multiplication comes before the division, since 6 / 10 alone is 0 in integers. A
        // file of 40 pages gives page 24, and so the offset 98304.
        file.seek((file.size() / page) * 6 / 10 * page);
        file.write(QByteArray(int(page), '\xff'));
    }
    ASSERT_EQ(state.openDatabaseFile(path), OpenResult::Opened);
    db = state.currentDatabase();
    RecordBrowser b(db);
    if (!b.openTable(db->tableDefPosition(QStringLiteral("t")), prompt))
        return; // refusing to open it at all is fine too
    // Rows read before the bad page must not pass for the whole table: -1 and the error text tell
    // the caller that the list is incomplete.
    EXPECT_EQ(b.showAllRecords(metrics), -1);
    EXPECT_FALSE(b.readError().isEmpty());
    EXPECT_LT(b.grid.rows() - 1, 300);
}

} // namespace
