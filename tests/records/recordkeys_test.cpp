#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "files/linkedfiles.h"
#include "files/recordfiles.h"
#include "query/recordquery.h"
#include "records/browser.h"
#include "records/recordcommands.h"
#include "support/gridtexts.h"
#include "support/qtprint.h"
#include "support/refusingdatabase.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace morvane;
using test::Refusing;

namespace {

// A table whose records have linked files, and records that share a key or
// have none, as imports keep them: no primary key.
class RecordKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("study.mdb"))),
                  CreateResult::Created);
        db = state.currentDatabase();
        db->createTable(QStringLiteral("p"), {{QStringLiteral("ID"), engine::Text, 10},
                                              {QStringLiteral("name"), engine::Text, 20},
                                              {QStringLiteral("photo"), engine::Text, 20}});
        ASSERT_TRUE(
            writeFieldAttribute(db->name(), QStringLiteral("p"),
                                {QStringLiteral("photo"), engine::Text, 20, {}, FileFlag, {}}));
        for (const auto& [key, name] :
             {std::pair{"P003", "a"}, {"P003", "b"}, {"", "c"}, {"P005", "d"}})
            db->insertRow(QStringLiteral("p"), {QString::fromUtf8(key), QString::fromUtf8(name),
                                                QStringLiteral("2 个文件")});
        browser = open(db);
        ASSERT_EQ(browser->linkedFolder, dir.file(QStringLiteral("study_p/")));
    }

    std::unique_ptr<RecordBrowser> open(engine::Database* on) {
        auto b = std::make_unique<RecordBrowser>(on);
        EXPECT_TRUE(b->openTable(on->tableDefPosition(QStringLiteral("p")), prompt).ok());
        b->showAllRecords();
        return b;
    }

    // Every record as "key|name", in stored order.
    QStringList stored() {
        QStringList out;
        auto rs = db->openRecordset(QStringLiteral("p"));
        for (; !rs->eof(); rs->moveNext())
            out << rs->text(0) + u'|' + rs->text(1);
        return out;
    }

    void link(const QStringList& names, const QString& sub = {}) {
        QDir().mkpath(dir.file(QStringLiteral("study_p/") + sub));
        for (const QString& name : names)
            dir.write(QStringLiteral("study_p/") + sub + name, name.toUtf8());
    }
    QStringList files(const QString& sub = {}) const {
        return QDir(dir.file(QStringLiteral("study_p/") + sub)).entryList(QDir::Files, QDir::Name);
    }

    RecordCommandResult modify(RecordBrowser& b, int row, const QStringList& texts) {
        b.pressedRow = row;
        QList<QStringList> answers = {texts};
        return modifyRecord(
            b,
            [&](const RecordFormRequest&) -> std::optional<QStringList> {
                if (answers.isEmpty())
                    return std::nullopt;
                return answers.takeFirst();
            },
            prompt);
    }
    RecordCommandResult remove(RecordBrowser& b, int row) {
        b.pressedRow = row;
        prompt.answers = {true};
        return deleteRecord(b, prompt);
    }

    test::TempDir dir;
    DatabaseState state;
    engine::Database* db = nullptr;
    test::ScriptedPrompt prompt;
    std::unique_ptr<RecordBrowser> browser;
};

TEST_F(RecordKeysTest, NewKeyRenamesTheFilesAndDeleteMovesThemAside) {
    link({"P005_photo_0.jpg", "p005_PHOTO_1.doc", "P005_other.txt", "P0051_photo_0.jpg"});
    EXPECT_EQ(modify(*browser, 4, {"P013", "d", "2 个文件"}), RecordCommandResult::Done);
    EXPECT_TRUE(prompt.shown.isEmpty()) << prompt.texts().join(u'|').toStdString();
    // The files of its file field follow the key; another record's and a file
    // of no file field stay.
    EXPECT_EQ(files(), QStringList({"P0051_photo_0.jpg", "P005_other.txt", "P013_PHOTO_1.doc",
                                    "P013_photo_0.jpg"}));
    EXPECT_EQ(stored().last(), QStringLiteral("P013|d"));

    // A key changed only in letter case keeps its files: they are found ignoring case.
    EXPECT_EQ(modify(*browser, 4, {"p013", "d", "2 个文件"}), RecordCommandResult::Done);
    EXPECT_EQ(files().filter(QStringLiteral("13_")).size(), 2);

    // Delete says how many files go, and moves them aside; a name there already
    // gets a number.
    link({"P013_photo_0.jpg"}, QStringLiteral("已删除/"));
    EXPECT_EQ(remove(*browser, 4), RecordCommandResult::Done);
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.shown[0].text,
              QStringLiteral("确实要删除 ID = p013 的记录吗？\n"
                             "这条记录的 2 个关联文件将一同移入“已删除”文件夹。"));
    EXPECT_EQ(files(), QStringList({"P0051_photo_0.jpg", "P005_other.txt"}));
    EXPECT_EQ(files(QStringLiteral("已删除/")),
              QStringList({"P013_PHOTO_1.doc", "P013_photo_0(1).jpg", "P013_photo_0.jpg"}));
    EXPECT_EQ(stored(), QStringList({"P003|a", "P003|b", "|c"}));

    // A new record with the old key has no files: no listing looks into the
    // folder of deleted files.
    prompt.shown.clear();
    db->insertRow(QStringLiteral("p"), {QStringLiteral("P013"), QStringLiteral("e"), QString()});
    EXPECT_TRUE(recordFiles(browser->linkedFolder, QStringLiteral("P013"), {"photo"}).isEmpty());
    EXPECT_TRUE(linkedFiles(browser->linkedFolder, QStringLiteral("P013"), QStringLiteral("*.*"))
                    .isEmpty());
}

TEST_F(RecordKeysTest, FailureLeavesTheRecordAndTheFilesAsTheyWere) {
    link({"P005_photo_0.jpg", "P005_photo_1.jpg"});
    const QStringList records = stored();
    Refusing refusing(*db);
    const struct {
        const char* why;
        QStringList taken; // files there before
        bool refuseCommit;
        qint64 refuseDelete;
        const char* message;
    } cases[] = {
        {"a new name taken",
         {"P013_photo_1.jpg"},
         false,
         -1,
         "关联文件 P013_photo_1.jpg 已经存在，关键字不能从 P005 改为 P013。"},
        {"the record's commit fails",
         {},
         true,
         -1,
         "修改记录错误，有1个字段修改失败。\n磁盘 I/O 错误"},
        {"the record cannot be deleted", {}, false, 4, "记录 ID = P005 没有删除：refused"},
    };
    for (const auto& c : cases) {
        link(c.taken);
        const QStringList before = files();
        refusing.refuseCommit = c.refuseCommit;
        refusing.refusedRow = c.refuseDelete;
        auto b = open(&refusing);
        prompt.shown.clear();
        const RecordCommandResult result =
            c.refuseDelete > 0 ? remove(*b, 4) : modify(*b, 4, {"P013", "d", "2 个文件"});
        EXPECT_EQ(result, RecordCommandResult::Failed) << c.why;
        // After the delete's question, the store's reason.
        const QStringList told = prompt.texts().mid(c.refuseDelete > 0 ? 1 : 0);
        EXPECT_EQ(told.join(u'|'), QString::fromUtf8(c.message)) << c.why;
        EXPECT_EQ(files(), before) << c.why;
        EXPECT_TRUE(files(QStringLiteral("已删除/")).isEmpty()) << c.why;
        EXPECT_EQ(stored(), records) << c.why;
        EXPECT_EQ(b->grid.textMatrix(4, 1), QStringLiteral("P005")) << c.why;
        for (const QString& name : c.taken)
            QFile::remove(dir.file(QStringLiteral("study_p/") + name));
    }
}

TEST_F(RecordKeysTest, SharedOrEmptyKeyActsOnThePickedRecordOnly) {
    link({"P003_photo_0.jpg"});
    // Sorted by name, last first: row 3 is P003 "a" and row 2 the record with no key.
    browser->grid.setCol(2);
    ASSERT_TRUE(browser->headerClick(2));
    if (browser->grid.textMatrix(1, 2) != QStringLiteral("d")) {
        ASSERT_TRUE(browser->headerClick(2));
    }
    ASSERT_EQ(test::columnTexts(browser->grid, 2), QStringList({"d", "c", "b", "a"}));

    EXPECT_EQ(modify(*browser, 4, {"P003", "a2", "2 个文件"}), RecordCommandResult::Done);
    EXPECT_EQ(modify(*browser, 2, {"", "c2", "2 个文件"}), RecordCommandResult::Done);
    EXPECT_EQ(prompt.texts(), QStringList({"ID = P003 由 2 条记录共用，只修改选中的这一条。",
                                           "这条记录的 ID 为空，只修改选中的这一条。"}));
    EXPECT_EQ(stored(), QStringList({"P003|a2", "P003|b", "|c2", "P005|d"}));

    // A new key for one of them: the other keeps the files, this one gets copies.
    EXPECT_EQ(modify(*browser, 3, {"P004", "b", "2 个文件"}), RecordCommandResult::Done);
    EXPECT_EQ(files(), QStringList({"P003_photo_0.jpg", "P004_photo_0.jpg"}));
    EXPECT_EQ(stored(), QStringList({"P003|a2", "P004|b", "|c2", "P005|d"}));

    // Deleting one of records that share a key leaves the files to the others.
    db->insertRow(QStringLiteral("p"), {QStringLiteral("P004"), QStringLiteral("f"), QString()});
    browser = open(db);
    prompt.shown.clear();
    EXPECT_EQ(remove(*browser, 2), RecordCommandResult::Done);
    EXPECT_EQ(prompt.texts(), QStringList({"确实要删除 ID = P004 的记录吗？\n"
                                           "ID = P004 由 2 条记录共用，只删除选中的这一条。\n"
                                           "关联文件留给其余的记录。"}));
    EXPECT_EQ(files(), QStringList({"P003_photo_0.jpg", "P004_photo_0.jpg"}));
    EXPECT_EQ(stored(), QStringList({"P003|a2", "|c2", "P005|d", "P004|f"}));
    EXPECT_EQ(remove(*browser, 2), RecordCommandResult::Done); // the one with no key
    EXPECT_EQ(stored(), QStringList({"P003|a2", "P005|d", "P004|f"}));

    // Several rows at once: the files of a key go with its last record.
    Grid& g = browser->grid;
    ASSERT_EQ(test::columnTexts(g, 1), QStringList({"P003", "P005", "P004"}));
    g.setRow(1);
    g.setRowSel(3);
    prompt.shown.clear();
    prompt.answers = {true};
    EXPECT_EQ(deleteSelectedRecords(*browser, prompt), 3);
    EXPECT_EQ(prompt.texts(), QStringList({"确实要删除第1行到3行,共3条记录吗？\n"
                                           "这些记录的 2 个关联文件将一同移入“已删除”文件夹。"}));
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(files(QStringLiteral("已删除/")),
              QStringList({"P003_photo_0.jpg", "P004_photo_0.jpg"}));
}

// A whole-table query lists the records again: each row still names its own
// stored record, so a shared key picks no other record.
TEST_F(RecordKeysTest, QueriedRowsActOnThePickedRecord) {
    ASSERT_EQ(
        query::runQuery(*browser, 0, QStringLiteral("P003"), query::EqualNoCase, query::WholeTable)
            .valueOr(-1),
        3); // the headings' row and two records
    ASSERT_EQ(test::columnTexts(browser->grid, 2), QStringList({"a", "b"}));
    EXPECT_EQ(modify(*browser, 2, {"P003", "b2", "2 个文件"}), RecordCommandResult::Done);
    EXPECT_EQ(prompt.texts(), QStringList({"ID = P003 由 2 条记录共用，只修改选中的这一条。"}));
    EXPECT_EQ(remove(*browser, 1), RecordCommandResult::Done);
    EXPECT_EQ(stored(), QStringList({"P003|b2", "|c", "P005|d"}));
}

} // namespace
