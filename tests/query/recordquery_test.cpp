/*
 * Runs queries through a record browser on a small table and compares the rows its grid shows
 * afterwards. A query either reads the whole table again or narrows the rows already shown, and
 * the two differ in places, so the case table covers both. The fixture builds the database once
 * per test, and each case opens its own browser, since a query changes the list the next one would
 * start from. Separate tests cover a record that fails to read, the folding of the dialog's
 * choices into one code, and Yes/No values, which are also checked in the column statistics.
 */
#include "db/databasestate.h"
#include "engine/error.h"
#include "query/recordquery.h"
#include "records/browser.h"
#include "stats/columnstatistics.h"
#include "support/gridtexts.h"
#include "support/qtprint.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string>

using namespace morvane;
using namespace morvane::query;

namespace {

// One query of a case, or (field -1) a click on the "序号" header.
struct Step {
    // Counted from 0 in the table. The grid column is one higher, because column 0 holds the row
    // numbers.
    int field;
    const char* text;
    int op;
    int range;
};

// The steps run in order on a newly opened browser; keys and numbers are compared once, after the
// last of them.
struct Case {
    const char* name;
    std::vector<Step> steps;
    QStringList keys;    // column 1 afterwards
    QStringList numbers; // column 0 afterwards; empty: 1, 2, 3 ...
};

// These follow the order in which SetUp creates the fields of "t"; ID is 0. Moving a field there
// means changing them here.
constexpr int N = 1, D = 2, S = 3, Day = 4; // field positions
constexpr int Within = ShownRows;

// Each test gets a new folder, database and table, so a test may add tables or swap a browser's
// records without touching another.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("q.mdb"))),
                  CreateResult::Created);
        db = state.currentDatabase();
        db->createTable(QStringLiteral("t"), {{QStringLiteral("ID"), Text, 16},
                                              {QStringLiteral("n"), Long, 4},
                                              {QStringLiteral("d"), Double, 8},
                                              {QStringLiteral("s"), Text, 20},
                                              {QStringLiteral("day"), Date, 8}});
        // The values sit on the edges of the rules: 2.4 just below 2.5, 10 and 70 that sort
        // differently as text and as numbers, "ab " with a trailing space, a date with a time of
        // day, and r4 with nulls in every field but its ID.
        const QList<QList<Value>> rows = {
            {QStringLiteral("r1"), qint64(7), 2.5, QStringLiteral("xABy"),
             QStringLiteral("2005-03-04")},
            {QStringLiteral("r2"), Value(), 10.0, QStringLiteral("AB"),
             QStringLiteral("2005-12-31 10:30:00")},
            {QStringLiteral("r3"), qint64(7), 2.4, QStringLiteral("ab "),
             QStringLiteral("2006-01-01")},
            {QStringLiteral("r4"), qint64(3), Value(), Value(), Value()},
            {QStringLiteral("r5"), qint64(70), 2.5, QStringLiteral("ab"),
             QStringLiteral("2004-05-06")},
        };
        for (const auto& r : rows)
            db->insertRow(QStringLiteral("t"), r);
    }

    // Gives a browser that lists all five records in table order, numbered 1 to 5. It works on the
    // fixture's database and so must not outlive it.
    std::unique_ptr<RecordBrowser> open() {
        auto b = std::make_unique<RecordBrowser>(db);
        EXPECT_TRUE(b->openTable(db->tableDefPosition(QStringLiteral("t")), prompt).ok());
        b->showAllRecords();
        return b;
    }

    // Declared before the state, so destroyed after it: the folder outlasts the object that opened
    // the database in it.
    test::TempDir dir;
    DatabaseState state;
    // Borrowed from the state, which must stay alive as long as this is used.
    engine::Database* db = nullptr;
    test::ScriptedPrompt prompt;
};

TEST_F(QueryTest, MatchRulesOverTheTableAndWithinTheShownRows) {
    const QStringList all = {"r1", "r2", "r3", "r4", "r5"};
    // In "10 is above 7" the first query leaves 7, 7 and 70, and the second keeps only 70;
    // compared as texts, "7" would pass "10" and r1 and r3 would stay. Two header clicks leave the
    // list reversed with its numbers 5 to 1, so a query that renumbered needlessly would show 1 to
    // 5. In "a single shown row stays", 70 does not equal 7, yet the row remains: with one record
    // shown, narrowing removes nothing.
    const std::vector<Case> cases = {
        {"Long equal 7 skips the null", {{N, "7", Equal, WholeTable}}, {"r1", "r3"}, {}},
        {"star lists every record, nulls too", {{N, "*", AtLeast, WholeTable}}, all, {}},
        {"Double >= 2.5 by value", {{D, "2.5", AtLeast, WholeTable}}, {"r1", "r2", "r5"}, {}},
        {"Double >= 2.5 within compares values too: 10 stays, the null goes",
         {{D, "2.5", AtLeast, Within}},
         {"r1", "r2", "r5"},
         {}},
        {"within compares numbers, not texts: 10 is above 7",
         {{N, "7", AtLeast, WholeTable}, {N, "10", AtLeast, Within}},
         {"r5"},
         {}},
        {"within equal by value; kept rows renumbered",
         {{N, "7.0", Equal, Within}},
         {"r1", "r3"},
         {}},
        {"star within changes nothing, numbers included",
         {{-1, "", 0, 0}, {-1, "", 0, 0}, {N, "*", Equal, Within}},
         {"r5", "r4", "r3", "r2", "r1"},
         {"5", "4", "3", "2", "1"}},
        {"every row matching within changes nothing",
         {{-1, "", 0, 0}, {-1, "", 0, 0}, {0, "r", ContainsNoCase, Within}},
         {"r5", "r4", "r3", "r2", "r1"},
         {"5", "4", "3", "2", "1"}},
        {"contains ignoring case",
         {{S, "ab", ContainsNoCase, WholeTable}},
         {"r1", "r2", "r3", "r5"},
         {}},
        {"contains with case", {{S, "ab", ContainsCase, WholeTable}}, {"r3", "r5"}, {}},
        {"contains ignoring case within",
         {{S, "ab", ContainsNoCase, Within}},
         {"r1", "r2", "r3", "r5"},
         {}},
        {"contains with case within", {{S, "ab", ContainsCase, Within}}, {"r3", "r5"}, {}},
        {"equal ignoring case: a trailing space counts in the table",
         {{S, "ab", EqualNoCase, WholeTable}},
         {"r2", "r5"},
         {}},
        {"equal ignoring case within: cells are trimmed",
         {{S, "ab", EqualNoCase, Within}},
         {"r2", "r3", "r5"},
         {}},
        {"equal with case within", {{S, "ab", EqualCase, Within}}, {"r3", "r5"}, {}},
        {"no match leaves the heading row", {{N, "99", Equal, WholeTable}}, {}, {}},
        {"a single shown row stays",
         {{N, "70", Equal, WholeTable}, {N, "7", Equal, Within}},
         {"r5"},
         {}},
        {"whole table after a narrowing lists from the table again",
         {{N, "70", Equal, WholeTable}, {N, "7", Equal, WholeTable}},
         {"r1", "r3"},
         {}},
        {"date equal to a typed date", {{Day, "2005-3-4", Equal, WholeTable}}, {"r1"}, {}},
        {"date not earlier, the time of day ignored",
         {{Day, "2005/12/31", AtLeast, WholeTable}},
         {"r2", "r3"},
         {}},
        {"date not later", {{Day, "2005-03-04", AtMost, WholeTable}}, {"r1", "r5"}, {}},
        {"date and time of day", {{Day, "2005-12-31 10:30", Equal, WholeTable}}, {"r2"}, {}},
        {"a bare number compares the year", {{Day, "2005", Equal, WholeTable}}, {"r1", "r2"}, {}},
        {"a text that is no date finds nothing", {{Day, "2005年", Equal, WholeTable}}, {}, {}},
        {"date within", {{Day, "2005-3-4", Equal, Within}}, {"r1"}, {}},
        {"a bare number within compares the year",
         {{Day, "2006", AtMost, Within}},
         {"r1", "r2", "r3", "r5"},
         {}},
        {"date within, not later", {{Day, "2005-12-31", AtMost, Within}}, {"r1", "r2", "r5"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = open();
        for (const Step& s : c.steps) {
            // A click gives no result to check; it only reorders the rows for the steps after it.
            if (s.field < 0) {
                b->headerClick(0);
                continue;
            }
            const Result<int> rows =
                runQuery(*b, s.field, QString::fromUtf8(s.text), s.op, s.range);
            ASSERT_TRUE(rows.ok()) << rows.error().toStdString();
            // The result counts the heading too: two matches give 3, and no match gives 1.
            EXPECT_EQ(*rows, b->grid.rows());
        }
        EXPECT_EQ(test::columnTexts(b->grid, 1), c.keys);
        QStringList numbers = c.numbers;
        // With no numbers given, the rows must count up from 1; if no keys are expected either,
        // both lists are empty.
        if (numbers.isEmpty())
            for (int k = 1; k <= c.keys.size(); ++k)
                numbers << QString::number(k);
        EXPECT_EQ(test::columnTexts(b->grid, 0), numbers);
        EXPECT_EQ(b->grid.textMatrix(0, 0), QStringLiteral("序号"));
        // The number column and the five fields, whatever the query left of the rows.
        EXPECT_EQ(b->grid.cols(), 6);
    }
}

TEST_F(QueryTest, AWholeTableQueryKeepsHiddenColumnsAndWholeRows) {
    auto b = open();
    // Width 0 hides column 3, which is field D, the very field the query below tests: hiding a
    // column does not take it out of reach.
    b->grid.setColWidth(3, 0);
    ASSERT_TRUE(runQuery(*b, D, QStringLiteral("10"), Equal, WholeTable).ok());
    ASSERT_EQ(b->grid.rows(), 2);
    EXPECT_EQ(b->grid.colWidth(3), 0);
    // The columns after the hidden one are filled as well, and the date keeps its time of day.
    EXPECT_EQ(b->grid.textMatrix(1, 4), QStringLiteral("AB"));
    EXPECT_EQ(b->grid.textMatrix(1, 5), QStringLiteral("2005-12-31 10:30:00"));
}

TEST_F(QueryTest, NothingChangesForAnEmptyTextOrAnEmptyTable) {
    auto b = open();
    // An empty text is no condition: the result is the heading and all five records.
    EXPECT_EQ(runQuery(*b, N, QString(), Equal, WholeTable).valueOr(-1), 6);
    db->createTable(QStringLiteral("e"), {{QStringLiteral("ID"), engine::Text, 16}});
    RecordBrowser empty(db);
    ASSERT_TRUE(empty.openTable(db->tableDefPosition(QStringLiteral("e")), prompt).ok());
    empty.showAllRecords();
    // Even the star, which lists every record, finds only the heading in an empty table.
    EXPECT_EQ(runQuery(empty, 0, QStringLiteral("*"), EqualNoCase, WholeTable).valueOr(-1), 1);
}

// The table read again by the whole-table query, failing at its fourth record.
class FailingRecordset final : public engine::Recordset {
public:
    // The fields are copied, not referred to: the test passes those of the record set this one
    // replaces, which is destroyed by the assignment.
    explicit FailingRecordset(const QList<engine::FieldDef>& fields) : fields_(fields) {}
    QString name() const override { return QStringLiteral("t"); }
    const QList<engine::FieldDef>& fields() const override { return fields_; }
    void moveFirst() override { at_ = 0; }
    void moveNext() override { ++at_; }
    // Five records at positions 0 to 4; position 5 is the end.
    void moveLast() override { at_ = 4; }
    bool eof() const override { return at_ >= 5; }
    bool bof() const override { return false; }
    qint64 recordCount() const override { return 5; }
    engine::Value value(int) const override { return {}; }
    // Position 3 is the fourth record, and it throws for whichever field is asked first. The
    // records before it give "r1" to "r3" as ID and their position, 0 to 2, in the other fields.
    CellValue cell(int field) const override {
        if (at_ == 3)
            throw engine::Error(engine::Error::Damaged, QStringLiteral("页面损坏"));
        scratch_ = "r" + std::to_string(at_ + 1);
        return field == 0 ? CellValue::ofBytes(scratch_) : CellValue::ofInteger(at_);
    }
    void close() override {}

private:
    QList<engine::FieldDef> fields_;
    int at_ = 0;
    // Holds the text outside the call, so its bytes stay in place until the next cell is read;
    // mutable because cell is const.
    mutable std::string scratch_;
};

// A record that cannot be read ends the whole-table query with a failure
// naming it and its reason; the list is not passed off as the whole result.
TEST_F(QueryTest, AnUnreadableRecordStopsTheWholeTableQueryAndSaysSo) {
    auto b = open();
    b->records = std::make_unique<FailingRecordset>(b->records->fields());
    // At least 0 matches positions 0, 1 and 2, so only the failure can keep the list from growing
    // further.
    const Result<int> found = runQuery(*b, N, QStringLiteral("0"), AtLeast, WholeTable);
    ASSERT_FALSE(found.ok());
    EXPECT_TRUE(found.error().contains(QStringLiteral("第 4 条记录")))
        << found.error().toStdString();
    EXPECT_TRUE(found.error().contains(QStringLiteral("页面损坏"))) << found.error().toStdString();
    EXPECT_TRUE(found.error().contains(QStringLiteral("不是全表的查询结果")))
        << found.error().toStdString();
    // The records read before the failure stay listed, which is why the message must say that they
    // are not the whole result.
    EXPECT_EQ(test::columnTexts(b->grid, 1), QStringList({"r1", "r2", "r3"}));
}

// The second argument is the position of the choice and the third asks for matching case. The same
// position means different things by type: 1 is "at least" for a date but "contains" for a memo. A
// number with the case flag set still gives plain Equal.
TEST(QueryOperatorTest, TheDialogChoiceFoldsIntoOneCode) {
    EXPECT_EQ(operatorCode(engine::Long, 0, true), Equal);
    EXPECT_EQ(operatorCode(engine::Date, 1, false), AtLeast);
    EXPECT_EQ(operatorCode(engine::Currency, 2, false), AtMost);
    EXPECT_EQ(operatorCode(engine::Text, 0, false), EqualNoCase);
    EXPECT_EQ(operatorCode(engine::Memo, 1, false), ContainsNoCase);
    EXPECT_EQ(operatorCode(engine::Text, 0, true), EqualCase);
    EXPECT_EQ(operatorCode(engine::Memo, 1, true), ContainsCase);
}

} // namespace

// A Yes/No value counts as its stored value, True 1 and False 0, in the
// query ("True" and "False" stand for those) and in the statistics; its text
// leads with no number, which once made every record match "True".
TEST_F(QueryTest, YesNoCountsAsOneAndZero) {
    using namespace engine;
    db->createTable(QStringLiteral("yn"),
                    {{QStringLiteral("ID"), Text, 16}, {QStringLiteral("ok"), Boolean, 1}});
    const QList<QList<Value>> rows = {{QStringLiteral("a"), true},
                                      {QStringLiteral("b"), false},
                                      {QStringLiteral("c"), Value()},
                                      {QStringLiteral("d"), true}};
    for (const auto& r : rows)
        db->insertRow(QStringLiteral("yn"), r);
    // The null in c must match neither side: at most 0 finds b alone, so a missing value is not
    // taken as 0.
    const struct {
        const char* text;
        int op;
        int range;
        QStringList keys;
    } cases[] = {
        {"True", Equal, WholeTable, {"a", "d"}}, {"true", Equal, ShownRows, {"a", "d"}},
        {"False", Equal, WholeTable, {"b"}},     {"1", AtLeast, WholeTable, {"a", "d"}},
        {"0", AtMost, ShownRows, {"b"}},
    };
    for (const auto& c : cases) {
        // A new browser for each case, because a query over the shown rows would otherwise start
        // from what the last one left.
        RecordBrowser b(db);
        ASSERT_TRUE(b.openTable(db->tableDefPosition(QStringLiteral("yn")), prompt).ok());
        b.showAllRecords();
        // The cells show words, so a query over the shown rows has to turn them back into 1 and 0
        // before comparing.
        EXPECT_EQ(test::columnTexts(b.grid, 2), QStringList({"True", "False", "", "True"}));
        ASSERT_TRUE(runQuery(b, 1, QString::fromUtf8(c.text), c.op, c.range).ok());
        EXPECT_EQ(test::columnTexts(b.grid, 1), c.keys) << c.text << " " << c.range;
    }
    RecordBrowser b(db);
    ASSERT_TRUE(b.openTable(db->tableDefPosition(QStringLiteral("yn")), prompt).ok());
    b.showAllRecords();
    stats::FigureChoice all;
    all.fill(true);
    // Here 2 is the grid column, whereas runQuery above takes the field's position, 1, for the
    // same field.
    const auto figures = stats::columnStatistics(b, 2, all);
    ASSERT_TRUE(figures);
    // The row c is left out of the figures and counted as missing; the others, 1, 0 and 1, give
    // the sum 2.
    EXPECT_EQ(figures->missing, 1u);
    EXPECT_EQ(figures->texts[stats::Sum], QStringLiteral("2"));
    EXPECT_EQ(figures->texts[stats::Maximum], QStringLiteral("1"));
    EXPECT_EQ(figures->texts[stats::Minimum], QStringLiteral("0"));
}
