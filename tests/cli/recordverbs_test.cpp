/*
 * Checks that adding, modifying and deleting records by morvane-cli leaves what the record
 * browser's own commands leave, and that refused commands leave the table unchanged. Each test
 * starts from a new one-table database in a temporary folder. The comparison test copies that file
 * before any change and lets the browser work on the copy, so both sides begin alike and neither
 * sees the other's writes. The browser's grid is then written out the way show prints it and
 * compared with show's output.
 */
#include "clirun.h"
#include "db/databasestate.h"
#include "records/browser.h"
#include "records/recordcommands.h"
#include "support/qtprint.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class RecordVerbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        // The order of the fields counts: add takes its texts by position, and the modify form
        // below changes t[0], t[2] and t[5], which are ID, age and note.
        test::makeDatabase(db, {{QStringLiteral("p"),
                                 {{QStringLiteral("ID"), Text, 10},
                                  {QStringLiteral("name"), Text, 40},
                                  {QStringLiteral("age"), Long, 4},
                                  {QStringLiteral("fee"), Currency, 8},
                                  {QStringLiteral("born"), Date, 8},
                                  {QStringLiteral("note"), Memo, 0}},
                                 {}}});
    }
    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }
    QString show() {
        const test::CliRun r = cli({QStringLiteral("show"), db, QStringLiteral("p")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    }

    test::TempDir dir;
    // Built from dir, so dir has to be declared first: members are initialised in the order of
    // their declaration.
    const QString db = dir.file(QStringLiteral("study.mdb"));
};

// The grid as morvane-cli prints grids.
QString printed(const Grid& g) {
    QString out;
    for (int r = 0; r < g.rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < g.cols(); ++c) {
            QString t = g.textMatrix(r, c);
            // Backslashes have to be doubled first: done after the tabs, it would double the
            // backslash of each new \t as well.
            t.replace(u'\\', QStringLiteral("\\\\"))
                .replace(u'\t', QStringLiteral("\\t"))
                .replace(u'\r', QStringLiteral("\\r"))
                .replace(u'\n', QStringLiteral("\\n"));
            cells << t;
        }
        out += cells.join(u'\t') + u'\n';
    }
    return out;
}

// The same adds, a modify that changes the key and a delete, once in a record
// browser and once through morvane-cli on a copy: show prints the browser's grid.
TEST_F(RecordVerbsTest, ShowPrintsWhatTheBrowserShowedAfterTheSameCommands) {
    const QString copy = dir.file(QStringLiteral("copy.mdb"));
    ASSERT_TRUE(QFile::copy(db, copy));
    const QList<QStringList> adds = {
        {"A1", "O'Brien \"Bob\" 王小明", "42", "12.5", "2005/3/7", "第一行\n第二行\ttab\\"},
        {"B2", "", "", "", "2004-2-29", ""},
        {"C3", "c", "3", "3", "2005-1-1", "m"},
    };
    const QStringList changes = {"ID=Z1", "age=7", "note="};

    DatabaseState state;
    state.initWorkspace();
    ASSERT_EQ(state.openDatabaseFile(copy), OpenResult::Opened);
    RecordBrowser browser(state.currentDatabase());
    test::ScriptedPrompt prompt;
    ASSERT_TRUE(browser.openTable(state.currentDatabase()->tableDefPosition(u"p"), prompt).ok());
    browser.showAllRecords();
    for (const QStringList& texts : adds) {
        EXPECT_EQ(
            addRecord(
                browser, [&](const RecordFormRequest&) { return std::optional(texts); }, prompt),
            RecordCommandResult::Done);
        test::CliRun r = cli(QStringList{QStringLiteral("add"), db, QStringLiteral("p")} + texts);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // Row 0 of the grid holds the titles, so row 1 is the first record, A1.
    browser.pressedRow = 1;
    const RecordForm changed = [](const RecordFormRequest& r) {
        // The form starts from the record's present texts, so the three fields not changed here go
        // back as they were, like those the command line does not name.
        QStringList t = r.texts;
        t[0] = QStringLiteral("Z1");
        t[2] = QStringLiteral("7");
        t[5].clear();
        return std::optional(t);
    };
    EXPECT_EQ(modifyRecord(browser, changed, prompt), RecordCommandResult::Done);
    test::CliRun r =
        cli(QStringList{QStringLiteral("modify"), db, QStringLiteral("p"), QStringLiteral("A1")} +
            changes);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Z1 and B2 come before it, so row 3 is C3: the modified record has kept its place.
    browser.pressedRow = 3;
    prompt.answers = {true};
    EXPECT_EQ(deleteRecord(browser, prompt), RecordCommandResult::Done);
    r = cli({QStringLiteral("delete"), db, QStringLiteral("p"), QStringLiteral("C3"),
             QStringLiteral("--yes")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QString shown = show();
    EXPECT_EQ(shown, printed(browser.grid));
    // Empty texts differ: B2's name and note, added empty, show one space, while Z1's note,
    // emptied by modify, shows nothing. Empty number and money boxes show nothing either.
    EXPECT_EQ(shown, QStringLiteral("序号\tID\tname\tage\tfee\tborn\tnote\n"
                                    "1\tZ1\tO'Brien \"Bob\" 王小明\t7\t12.5\t2005-03-07\t\n"
                                    "2\tB2\t \t\t\t2004-02-29\t \n"));
}

TEST_F(RecordVerbsTest, RefusalsChangeNothingAndSaySo) {
    ASSERT_EQ(cli({QStringLiteral("add"), db, QStringLiteral("p"), QStringLiteral("A1"),
                   QStringLiteral("a"), QStringLiteral("1")})
                  .exitCode,
              0);
    const QString before = show();
    // The causes differ: a text that is not a number, a key of one space, which counts as empty,
    // an unknown key, an unknown column, and a delete without --yes, which ends after its
    // question.
    const struct {
        QStringList args;
        const char* err;
    } refused[] = {
        {{"add", db, "p", "A2", "a", "twelve"}, "提示用户: age：'twelve' 不是数字\n"},
        {{"add", db, "p", " ", "a"}, "提示用户: ID：关键字段不能为空\n"},
        {{"modify", db, "p", "A1", "age=old"}, "提示用户: age：'old' 不是数字\n"},
        {{"modify", db, "p", "A9", "age=1"}, "提示用户: 找不到 ID = A9 的记录。\n"},
        {{"modify", db, "p", "A1", "size=1"}, "提示用户: 没有名为 size 的列。\n"},
        {{"delete", db, "p", "A1"}, "提醒用户: 确实要删除 ID = A1 的记录吗？\n"},
    };
    for (const auto& c : refused) {
        const test::CliRun r = cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.err, QString::fromUtf8(c.err)) << c.args.join(u' ').toStdString();
        EXPECT_EQ(r.out, QString());
    }
    EXPECT_EQ(show(), before);
    // No values at all is a wrong call rather than a refused record, so the status is 2, not 1.
    EXPECT_EQ(cli({QStringLiteral("add"), db, QStringLiteral("p")}).exitCode, 2);
}

} // namespace
