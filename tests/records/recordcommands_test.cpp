/*
 * Checks the commands that add, modify and delete records, and the normalising of typed dates. A
 * scripted form and a scripted prompt take the place of the dialogs: the form hands back prepared
 * texts, the prompt prepared answers, and both keep what they were asked to show. After a command,
 * its result is compared with the messages, with the browser's grid and often with a second
 * browser opened afresh on the same table. Failures are brought about by bad texts, by a database
 * that refuses chosen changes, and by other connections that delete a record or hold the file.
 */
#include "db/databasestate.h"
#include "engine/engine.h"
#include "records/browser.h"
#include "records/inputform.h"
#include "records/recordcommands.h"
#include "support/gridtexts.h"
#include "support/qtprint.h"
#include "support/refusingdatabase.h"
#include "support/scriptedprompt.h"
#include "support/sqlitefile.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace morvane;
using test::Refusing;

namespace {

TEST(NormaliseDateTest, Cases) {
    // An empty result means the text was refused. Parts after the third are ignored and a fraction
    // in the year is dropped. 1900 has no 29 February because it divides by 100 but not by 400,
    // while 2000 divides by both. The years 999 and 3000 are out of range.
    const struct {
        const char* typed;
        const char* normalised;
    } cases[] = {
        {"2005-3-7", "2005-03-07"},
        {"2005/03/07", "2005-03-07"},
        {" 2005 / 3 / 7 ", "2005-03-07"},
        {"2005/1/2/extra", "2005-01-02"},
        {"2005-02-28", "2005-02-28"},
        {"2004-02-29", "2004-02-29"}, // a leap year has it
        {"2000-2-29", "2000-02-29"},
        {"2005-02-29", ""},
        {"1900-2-29", ""},
        {"2005-4-31", ""},
        {"2005-12-31", "2005-12-31"},
        {"999-1-1", ""},
        {"3000-1-1", ""},
        {"2005-13-1", ""},
        {"2005-0-1", ""},
        {"2005-1-0", ""},
        {"2005-1", ""},
        {"", ""},
        {"   ", ""},
        {"abc", ""},
        {"1999.9-1-1", "1999-01-01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliseDate(QString::fromUtf8(c.typed)), QString::fromUtf8(c.normalised))
            << c.typed;
}

// A form that confirms with scripted texts, one set per showing, and records
// what it was asked to show. When the script runs out, it is cancelled.
struct ScriptedForm {
    QList<QStringList> answers;
    QList<RecordFormRequest> shown;
    // The returned function keeps a pointer to this object, which must outlive it. A request is
    // recorded before the script is checked, so a showing that ends in a cancel counts in shown as
    // well.
    RecordForm form() {
        return [this](const RecordFormRequest& r) -> std::optional<QStringList> {
            shown << r;
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst();
        };
    }
};

class RecordCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("study.mdb"))),
                  CreateResult::Created);
        db = state.currentDatabase();
        using namespace engine;
        db->createTable(QStringLiteral("p"), {{QStringLiteral("ID"), Text, 10},
                                              {QStringLiteral("name"), Text, 40},
                                              {QStringLiteral("age"), Long, 4},
                                              {QStringLiteral("fee"), Currency, 8},
                                              {QStringLiteral("born"), Date, 8},
                                              {QStringLiteral("note"), Memo, 0}});
        // The index on ID is what makes a second A1 a duplicate that the store refuses.
        db->createIndex(QStringLiteral("p"),
                        {QStringLiteral("pk"), QStringLiteral("ID"), true, true});
        browser = open(db);
    }

    // Takes the database as a parameter so that a test can open the table through a refusing one
    // or through another copy's connection.
    std::unique_ptr<RecordBrowser> open(engine::Database* on) {
        auto b = std::make_unique<RecordBrowser>(on);
        EXPECT_TRUE(b->openTable(on->tableDefPosition(QStringLiteral("p")), prompt).ok());
        b->showAllRecords();
        return b;
    }

    // The grid of a browser opened afresh on the table: what the table holds.
    QList<QStringList> reread() {
        // Goes through db even when the fixture's browser uses a refusing database, so it shows
        // what was really stored.
        auto fresh = open(db);
        return rows(*fresh);
    }
    // Starts at row 1 to leave out the header. The texts are those of the six fields, without the
    // row number.
    static QList<QStringList> rows(const RecordBrowser& b) {
        QList<QStringList> r;
        for (int row = 1; row < b.grid.rows(); ++row)
            r << rowTexts(b, row);
        return r;
    }

    // Scripts one set of texts. If the record is refused, the form is shown a second time and
    // cancelled for want of an answer; the command must still report Failed and not Cancelled.
    RecordCommandResult add(const QStringList& texts) {
        form.answers = {texts};
        return addRecord(*browser, form.form(), prompt);
    }
    // The pressed row picks the record, and as row 0 is the header, the first record is row 1.
    RecordCommandResult modify(int row, const QStringList& texts) {
        browser->pressedRow = row;
        form.answers = {texts};
        return modifyRecord(*browser, form.form(), prompt);
    }

    test::TempDir dir;
    DatabaseState state;
    engine::Database* db = nullptr;
    test::ScriptedPrompt prompt;
    ScriptedForm form;
    std::unique_ptr<RecordBrowser> browser;
};

TEST_F(RecordCommandsTest, AddStoresTheValueRulesAndTheGridShowsWhatIsStored) {
    EXPECT_EQ(add({"A1", "", "", "", "", ""}), RecordCommandResult::Done);
    // The blanks round the name go, 007 becomes 7 and the date gets its zeros, while the
    // apostrophe, the quotation marks and the line break must survive unchanged.
    EXPECT_EQ(add({" O'Brien ", "say \"hi\" 王小明", "007", "12.3456", "2005/3/7", "多行\n备注"}),
              RecordCommandResult::Done);
    EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join(u'|').toStdString();
    const QList<QStringList> expected = {
        {"A1", " ", "", "", "", " "}, // empty numbers and dates hold no value
        {"O'Brien", "say \"hi\" 王小明", "7", "12.3456", "2005-03-07", "多行\n备注"},
    };
    EXPECT_EQ(rows(*browser), expected);
    EXPECT_EQ(reread(), expected);
    EXPECT_EQ(test::columnTexts(browser->grid, 0), QStringList({"1", "2"}));
    ASSERT_FALSE(form.shown.isEmpty());
    EXPECT_EQ(form.shown[0].caption, QStringLiteral("添加新的记录"));
    EXPECT_EQ(form.shown[0].confirmCaption, QStringLiteral("添加[&A]"));
    // QStringList(6) is six empty texts: the form for a new record opens with one empty box for
    // each field.
    EXPECT_EQ(form.shown[0].texts, QStringList(6));
}

// A refused record is never stored: the message names the field and the
// reason, and the form comes back with everything typed.
TEST_F(RecordCommandsTest, AddRefusedKeepsTheFormWithWhatWasTyped) {
    ASSERT_EQ(add({"A1", "a", "1", "1", "2005-1-1", "m"}), RecordCommandResult::Done);
    const QList<QStringList> before = rows(*browser);
    // Each set has a single fault. The first five fail a check on one field, which the message
    // names: 1e400 is beyond the range of a double, and a key of blanks counts as empty. The
    // repeated A1 passes those checks and is refused by the index.
    const struct {
        QStringList texts;
        const char* message;
    } refused[] = {
        {{"A2", "a", "twelve", "1", "", ""}, "age：'twelve' 不是数字"},
        {{"A2", "a", "1", "1e400", "", ""}, "fee：'1e400' 超出范围"},
        {{"A2", "a", "1", "1", "2005-2-30", ""}, "born：'2005-2-30' 不是日期"},
        {{"A2", QString(41, u'x'), "1", "1", "", ""},
         "name：'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' 太长，最多 40 个字符"},
        {{"  ", "a", "1", "1", "", ""}, "ID：关键字段不能为空"},
        {{"A1", "b", "1", "1", "", ""},
         "添加记录失败。\n主键或唯一索引中出现重复的值，记录未能保存。"},
    };
    for (const auto& r : refused) {
        prompt.shown.clear();
        form.shown.clear();
        EXPECT_EQ(add(r.texts), RecordCommandResult::Failed) << r.message;
        EXPECT_EQ(prompt.texts(), QStringList({QString::fromUtf8(r.message)}));
        EXPECT_EQ(prompt.shown.value(0).title, QStringLiteral("提示用户"));
        // One showing for the attempt and one after the refusal. The second must carry the texts
        // exactly as typed, the blanks of the key included.
        ASSERT_EQ(form.shown.size(), 2) << r.message;
        EXPECT_EQ(form.shown[1].texts, r.texts);
        EXPECT_EQ(rows(*browser), before) << r.message;
    }
    EXPECT_EQ(reread(), before);

    // Corrected in the form that came back, the record is stored.
    form.answers = {{"A2", "a", "六十", "1", "", ""}, {"A2", "a", "60", "1", "", ""}};
    // Both sets are used within this one call: the first is refused for its age, the form returns,
    // and the second is stored.
    EXPECT_EQ(addRecord(*browser, form.form(), prompt), RecordCommandResult::Done);
    EXPECT_EQ(reread().last(), QStringList({"A2", "a", "60", "1", "", " "}));

    // A cancelled form: nothing added, nothing said.
    prompt.shown.clear();
    form.answers.clear();
    EXPECT_EQ(addRecord(*browser, form.form(), prompt), RecordCommandResult::Cancelled);
    EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST_F(RecordCommandsTest, ModifyWritesTheKeyLastAndKeepsAnEmptiedMemoEmpty) {
    ASSERT_EQ(add({"A1", "a", "1", "1", "2005-1-1", "memo"}), RecordCommandResult::Done);
    ASSERT_EQ(add({"B2", "b", "2", "2", "2005-1-2", "memo"}), RecordCommandResult::Done);
    // Every box differs from the grid, the key included, so the whole record must turn up under
    // Z9. The emptied memo is stored as an empty text, whereas adding a record with an empty memo
    // stores a single blank.
    EXPECT_EQ(modify(1, {"Z9", "it's", "42", "0.5", "2004-2-29", ""}), RecordCommandResult::Done);
    EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join(u'|').toStdString();
    EXPECT_EQ(form.shown.last().caption, QStringLiteral("修改现有记录"));
    EXPECT_EQ(form.shown.last().texts, QStringList({"A1", "a", "1", "1", "2005-01-01", "memo"}));
    const QList<QStringList> expected = {
        {"Z9", "it's", "42", "0.5", "2004-02-29", ""},
        {"B2", "b", "2", "2", "2005-01-02", "memo"},
    };
    EXPECT_EQ(rows(*browser), expected);
    EXPECT_EQ(reread(), expected);
}

// Boxes left as the grid showed them are not written: a Double whose grid text
// has fewer digits than the stored value keeps its value.
TEST_F(RecordCommandsTest, ModifyLeavesUntouchedFieldsAlone) {
    db->appendField(QStringLiteral("p"), {QStringLiteral("x"), engine::Double, 8});
    db->insertRow(QStringLiteral("p"),
                  {QStringLiteral("A1"), QStringLiteral("a"), qint64(1), qint64(1),
                   QStringLiteral("2005-1-1"), QStringLiteral("m"), 0.1 + 0.2});
    browser = open(db);
    // The stored sum is slightly more than 0.3, and the grid rounds it. Writing the shown text
    // back would lose that difference, which the exact comparison at the end would notice.
    ASSERT_EQ(browser->grid.textMatrix(1, 7), QStringLiteral("0.3"));
    EXPECT_EQ(modify(1, {"A1", "b", "1", "1", "2005-01-01", "m", "0.3"}),
              RecordCommandResult::Done);
    auto records = db->openRecordset(QStringLiteral("p"));
    records->moveFirst();
    EXPECT_EQ(records->text(1), QStringLiteral("b"));
    EXPECT_EQ(std::get<double>(records->value(6)), 0.1 + 0.2);
}

TEST_F(RecordCommandsTest, ModifyWithFailedFieldsChangesNothing) {
    ASSERT_EQ(add({"A1", "a", "1", "1", "2005-1-1", "memo"}), RecordCommandResult::Done);
    const QList<QStringList> before = rows(*browser);
    // Both age and fee are bad, yet one message appears, for the first of them in field order.
    EXPECT_EQ(modify(1, {"Z9", "new", "many", "lots", "2005-1-9", "m2"}),
              RecordCommandResult::Failed);
    EXPECT_EQ(prompt.texts(), QStringList({"age：'many' 不是数字"}));
    EXPECT_EQ(form.shown.last().texts,
              QStringList({"Z9", "new", "many", "lots", "2005-1-9", "m2"}));
    EXPECT_EQ(rows(*browser), before);
    EXPECT_EQ(reread(), before);

    // Two of six statements refused by the store: the four others are undone.
    prompt.shown.clear();
    Refusing refusing(*db);
    refusing.refusedFields = {QStringLiteral("name"), QStringLiteral("note")};
    browser = open(&refusing);
    EXPECT_EQ(modify(1, {"Z9", "new", "5", "5", "2005-1-9", "m2"}), RecordCommandResult::Failed);
    // All six boxes differ from the grid, so six fields are to be written. The message counts the
    // two refusals and gives the reason of the later one, note. Grid and table must both be as
    // before.
    EXPECT_EQ(prompt.texts(), QStringList({"修改记录错误，有2个字段修改失败。\nnote：refused"}));
    EXPECT_EQ(rows(*browser), before);
    EXPECT_EQ(reread(), before);

    // Cancelling changes nothing either.
    prompt.shown.clear();
    // The browser was replaced above, so the row has to be pressed again.
    browser->pressedRow = 1;
    form.answers.clear();
    EXPECT_EQ(modifyRecord(*browser, form.form(), prompt), RecordCommandResult::Cancelled);
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_EQ(reread(), before);
}

TEST_F(RecordCommandsTest, ModifyOfARecordAnotherCopyDeletedIsNoSuccess) {
    ASSERT_EQ(add({"A1", "a", "1", "1", "2005-1-1", "memo"}), RecordCommandResult::Done);
    // A separate connection deletes the record while the grid still shows it. Name and age are the
    // two boxes that differ from the grid, hence two failed fields; the date is typed just as the
    // grid shows it.
    test::SqliteFile other(db->name());
    ASSERT_EQ(other.exec("DELETE FROM p"), SQLITE_OK) << other.error();
    EXPECT_EQ(modify(1, {"A1", "b", "2", "1", "2005-01-01", "memo"}), RecordCommandResult::Failed);
    EXPECT_EQ(prompt.texts(),
              QStringList({"修改记录错误，有2个字段修改失败。\n找不到 ID = A1 的记录。"}));
    EXPECT_EQ(browser->grid.textMatrix(1, 2), QStringLiteral("a"));
}

TEST_F(RecordCommandsTest, DeleteOneAsksAndRemovesTheRow) {
    for (const char* key : {"A1", "B2", "C3"})
        ASSERT_EQ(add({key, "x", "1", "1", "", ""}), RecordCommandResult::Done);
    browser->pressedRow = 2;
    // The first answer is no: the question is asked, and the header and three records remain.
    prompt.answers = {false};
    EXPECT_EQ(deleteRecord(*browser, prompt), RecordCommandResult::Cancelled);
    EXPECT_EQ(browser->grid.rows(), 4);
    prompt.answers = {true};
    EXPECT_EQ(deleteRecord(*browser, prompt), RecordCommandResult::Done);
    ASSERT_EQ(prompt.shown.size(), 2);
    EXPECT_EQ(prompt.shown[1].title, QStringLiteral("提醒用户"));
    EXPECT_EQ(prompt.shown[1].text, QStringLiteral("确实要删除 ID = B2 的记录吗？"));
    EXPECT_EQ(test::columnTexts(browser->grid, 1), QStringList({"A1", "C3"}));
    EXPECT_EQ(reread(), rows(*browser));
}

TEST_F(RecordCommandsTest, DeleteSelectionKeepsOnlyTheRowsThatCannotGo) {
    for (int i = 1; i <= 8; ++i)
        ASSERT_EQ(add({QStringLiteral("r%1").arg(i), "x", "1", "1", "", ""}),
                  RecordCommandResult::Done);
    Refusing refusing(*db);
    refusing.refusedRow = 4; // r4's
    browser = open(&refusing);
    Grid& g = browser->grid;
    // The selection is made upwards, from row 7 to row 3, and the question must still name rows 3
    // to 7. Of these five records r4 is refused, so four are deleted.
    g.setRow(7);
    g.setRowSel(3);
    prompt.answers = {true};
    EXPECT_EQ(deleteSelectedRecords(*browser, prompt), 4);
    EXPECT_EQ(prompt.texts(), QStringList({"确实要删除第3行到7行,共5条记录吗？",
                                           "有 1 条选中的记录没有删除。\n"
                                           "记录 ID = r4 没有删除：refused"}));
    EXPECT_EQ(test::columnTexts(g, 1), QStringList({"r1", "r2", "r4", "r8"}));
    EXPECT_EQ(reread(), rows(*browser));
    EXPECT_EQ(test::columnTexts(g, 0), QStringList({"1", "2", "4", "8"})); // numbers stay

    // One row selected: no question, nothing deleted.
    prompt.shown.clear();
    g.setRow(2);
    g.setRowSel(2);
    EXPECT_EQ(deleteSelectedRecords(*browser, prompt), -1);
    EXPECT_TRUE(prompt.shown.isEmpty());
}

// Two copies of the program on one file: while the other copy writes, this
// one is told and keeps what was typed; once it is free, the change is saved
// and the other copy sees it after a refresh.
TEST_F(RecordCommandsTest, SecondCopyHoldingTheFileLosesNothing) {
    ASSERT_EQ(add({"A1", "a", "1", "1", "2005-1-1", "m"}), RecordCommandResult::Done);
    DatabaseState second;
    second.initWorkspace();
    ASSERT_EQ(second.openDatabaseFile(db->name()), OpenResult::Opened);
    auto otherCopy = open(second.currentDatabase());

    // A further connection plays the writing program. BEGIN IMMEDIATE takes SQLite's write lock at
    // once, without waiting for a first change, so adding, modifying and deleting must all fail
    // until the COMMIT.
    test::SqliteFile writer(db->name());
    ASSERT_EQ(writer.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    const QStringList typed = {"B2", "typed", "2", "2", "2005-1-2", "m"};
    form.shown.clear();
    form.answers = {typed}; // the second showing is cancelled
    EXPECT_EQ(addRecord(*browser, form.form(), prompt), RecordCommandResult::Failed);
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_TRUE(prompt.shown[0].text.startsWith(QStringLiteral("数据库正被另一个程序使用")));
    ASSERT_EQ(form.shown.size(), 2);
    EXPECT_EQ(form.shown[1].texts, typed);
    EXPECT_EQ(modify(1, {"A1", "b", "1", "1", "2005-1-1", "m"}), RecordCommandResult::Failed);
    browser->grid.setRow(1);
    browser->grid.setRowSel(1);
    browser->pressedRow = 1;
    prompt.answers = {true};
    EXPECT_EQ(deleteRecord(*browser, prompt), RecordCommandResult::Failed);
    // The header and A1: the failed deletion must leave its row in the grid.
    EXPECT_EQ(browser->grid.rows(), 2);
    ASSERT_EQ(writer.exec("COMMIT"), SQLITE_OK);

    // Free again: the typed record is saved, the other copy's refresh shows it.
    form.answers = {typed};
    EXPECT_EQ(addRecord(*browser, form.form(), prompt), RecordCommandResult::Done);
    EXPECT_EQ(modify(1, {"A1", "b", "1", "1", "2005-1-1", "m"}), RecordCommandResult::Done);
    // Opening the table anew serves as the other copy's refresh; its earlier grid was filled
    // before the changes.
    otherCopy = open(second.currentDatabase());
    EXPECT_EQ(rows(*otherCopy), rows(*browser));
    // And the other copy's own change reaches this one.
    otherCopy->pressedRow = 2;
    prompt.answers = {true};
    EXPECT_EQ(deleteRecord(*otherCopy, prompt), RecordCommandResult::Done);
    // Read through this copy's own connection: B2, deleted by the other one, is gone, and A1 keeps
    // its changed name.
    EXPECT_EQ(reread(), QList<QStringList>({{"A1", "b", "1", "1", "2005-01-01", "m"}}));
}

} // namespace
