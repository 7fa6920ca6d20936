/*
 * Checks the search for a word in documents linked to records, from the byte scan of one file up
 * to the commands that work on a browser's grid. The scan is tested alone through its result
 * codes. The two commands share a fixture whose cells and files on disk disagree on purpose:
 * searchDocuments narrows the grid to matching records, and checkFileFields corrects the file
 * counts shown in it. Both report through the scripted prompt, whose messages are compared word
 * for word.
 */
#include "common/gbk.h"
#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "files/documentsearch.h"
#include "records/browser.h"
#include "support/gridtexts.h"
#include "support/qtprint.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(FileContainsTextTest, ResultCodes) {
    test::TempDir dir;
    const QString word = QStringLiteral("心电图");
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
        int result;
    } cases[] = {
        {"even.doc", QByteArray("head") + utf16leBytes(word), word, 5},
        {"odd.doc", QByteArray("odd") + utf16leBytes(word) + "tail", word, 4},
        {"eight-bit.doc", QByteArray("head") + gbk::encode(word) + "tail", word, -1},
        {"case.doc", QByteArray("xx") + utf16leBytes("abc"), "ABC", -1},
        {"latin.doc", QByteArray("xx") + utf16leBytes("ABC"), "ABC", 3},
        {"four.doc", "abcd", "abcd", -4},
        {"start.doc", utf16leBytes(word) + "x", word, 1},
        {"end.doc", "x" + utf16leBytes(QStringLiteral("心电心电图")), word, 6},
        {"zeros.doc", QByteArray(9, '\0') + utf16leBytes("a b"), "a b", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileContainsText(dir.write(QString::fromLatin1(c.name), c.bytes), c.text),
                  c.result);
    }
    // A missing file and a directory share the code -3, distinct from the -1 of a file that was
    // read without a hit.
    EXPECT_EQ(fileContainsText(dir.file(QStringLiteral("none.doc")), word), -3);
    EXPECT_EQ(fileContainsText(dir.path(), word), -3);
}

// Records 1, 12, 2, 3, 4, 5 with the file fields 文档 and 图片.
class LinkedFileCommandsTest : public ::testing::Test {
protected:
    // The workspace has to exist before the database file is created, and currentDatabase then
    // returns that new database. Linked files lie in study_p, named from the database and the
    // table, as record ID, field name and running number.
    void SetUp() override {
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("study.mdb"))),
                  CreateResult::Created);
        engine::Database* db = state.currentDatabase();
        const QString p = QStringLiteral("p");
        db->createTable(p, {{QStringLiteral("ID"), engine::Text, 10},
                            {QStringLiteral("文档"), engine::Text, 20},
                            {QStringLiteral("图片"), engine::Text, 20}});
        for (const char* field : {"文档", "图片"})
            writeFieldAttribute(db->name(), p,
                                {QString::fromUtf8(field), engine::Text, 20, {}, FileFlag, {}});
        // The counts in these cells are claims that the files below partly contradict; changing a
        // row or a file changes the expected results of both tests.
        const char* rows[][3] = {{"1", "1 个文件", "2 个文件"}, {"12", "1 个文件", " "},
                                 {"2", "1 个文件", ""},         {"3", " ", ""},
                                 {"4", "2 个文件", ""},         {"5", "abc", ""}};
        for (const auto& r : rows)
            db->insertRow(
                p, {QString::fromUtf8(r[0]), QString::fromUtf8(r[1]), QString::fromUtf8(r[2])});
        const QString word = QStringLiteral("心电图");
        QDir().mkpath(dir.file(QStringLiteral("study_p")));
        const struct {
            const char* name;
            QByteArray bytes;
        } files[] = {
            {"1_文档_0.doc", QByteArray("8-bit ") + gbk::encode(word) + utf16leBytes("abc")},
            {"12_文档_0.doc", QByteArray("x") + utf16leBytes(word)},
            {"2_文档_0.DOC", QByteArray("xx") + utf16leBytes(QStringLiteral("ABC ") + word)},
            {"3_文档_0.doc", QByteArray("xx") + utf16leBytes(word)},
            {"5_文档_0.doc", QByteArray("nothing here")},
            {"1_图片_0.jpg", "jpeg"},
            {"1_图片_1.jpg", "jpeg"},
            {"1_图片_2.JPG", "jpeg"},
            {"12_图片_0.jpg", "jpeg"},
        };
        for (const auto& f : files)
            dir.write(QStringLiteral("study_p/") + QString::fromUtf8(f.name), f.bytes);
        browser = std::make_unique<RecordBrowser>(db);
        ASSERT_TRUE(browser->openTable(db->tableDefPosition(p), prompt).ok());
        browser->showAllRecords();
    }

    // browser is declared last and so destroyed first, while the database owned through state
    // still exists.
    test::TempDir dir;
    DatabaseState state;
    test::ScriptedPrompt prompt;
    std::unique_ptr<RecordBrowser> browser;
};

TEST_F(LinkedFileCommandsTest, DocumentSearchKeepsTheRecordsWhoseFilesHoldTheWord) {
    const QStringList all = {"1", "12", "2", "3", "4", "5"};
    const struct {
        const char* word;
        int found;
        QStringList kept;
    } cases[] = {
        // 1 holds the word in 8 bits only and never takes 12's file; 3 has a
        // blank cell.
        {"ABC", 1, {"2"}},
        {"zzz", 0, all},
        {" 心电图 ", 2, {"12", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // A search removes rows from the grid, so each case starts again from all six records.
        browser->showAllRecords();
        // Column 2 is 文档, the field whose files are searched; column 0 holds row numbers and
        // column 1 the ID.
        browser->pressedCol = 2;
        prompt.shown.clear();
        EXPECT_EQ(searchDocuments(*browser, QString::fromUtf8(c.word), prompt), c.found);
        // The message quotes the trimmed word, so the blanks around 心电图 must be gone both here and
        // in the search.
        EXPECT_EQ(prompt.texts(),
                  QStringList({QStringLiteral("找到 %1 个记录的DOC文件中含有\"%2\"关键词。")
                                   .arg(c.found)
                                   .arg(QString::fromUtf8(c.word).trimmed())}));
        EXPECT_EQ(test::columnTexts(browser->grid, 1), c.kept);
        QStringList numbers;
        // Kept rows are numbered again from 1: records 12 and 2 become rows 1 and 2. With no hit,
        // all six rows stay.
        for (int k = 1; k <= c.kept.size(); ++k)
            numbers << QString::number(k);
        EXPECT_EQ(test::columnTexts(browser->grid, 0), numbers);
    }
    // Every shown record matching leaves the grid as it was, numbers and all.
    browser->headerClick(0);
    // The second click turns the order round, so the numbers read 2, 1. A needless renumbering
    // would make them 1, 2 and be noticed below.
    browser->headerClick(0);
    ASSERT_EQ(test::columnTexts(browser->grid, 0), QStringList({"2", "1"}));
    EXPECT_EQ(searchDocuments(*browser, QStringLiteral("心电图"), prompt), 2);
    EXPECT_EQ(test::columnTexts(browser->grid, 1), QStringList({"2", "12"}));
    EXPECT_EQ(test::columnTexts(browser->grid, 0), QStringList({"2", "1"}));
    // A blank word gives no result at all, which differs from the 0 of a search that found
    // nothing.
    EXPECT_EQ(searchDocuments(*browser, QStringLiteral("  "), prompt), std::nullopt);
}

TEST_F(LinkedFileCommandsTest, FileCheckRewritesTheCellsThatDisagree) {
    ASSERT_EQ(checkFileFields(*browser, prompt), 5);
    EXPECT_EQ(prompt.texts(), QStringList({"共有 5 个文件字段记录与文件不一致。"}));
    // 1: three pictures, not two; 4: files claimed, none there; 5: no number,
    // one file; 3 and 12: a blank cell, and a file there. Blank cells without
    // files agree.
    EXPECT_EQ(test::columnTexts(browser->grid, 2),
              QStringList({"1 个文件", "1 个文件", "1 个文件", "1 个文件", " ", "1 个文件"}));
    // Only cells that disagree are rewritten: record 4's claim became a single blank above, while
    // empty cells without files stay empty here.
    EXPECT_EQ(test::columnTexts(browser->grid, 3),
              QStringList({"3 个文件", "1 个文件", "", "", "", ""}));
    prompt.shown.clear();
    // The second pass reads the corrected grid, and the blank written for record 4 now agrees with
    // having no files.
    EXPECT_EQ(checkFileFields(*browser, prompt), 0);
    EXPECT_EQ(prompt.texts(), QStringList({"共有 0 个文件字段记录与文件不一致。"}));
    // The database keeps its values.
    browser->showAllRecords();
    EXPECT_EQ(browser->grid.textMatrix(1, 3), QStringLiteral("2 个文件"));
}

} // namespace
