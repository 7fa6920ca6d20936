/*
 * Runs the full-text search and the file field check from a record browser, on a table with linked
 * .doc files. The table, the field's file attribute and the files are all in place before the main
 * window opens the database. Both commands act on the pressed column, and the results are read
 * from the prompts and the grid.
 */
#include "db/fieldattributes.h"
#include "engine/engine.h"
#include "files/documentsearch.h"
#include "records/ui/recordbrowserwindow.h"
#include "support/gridtexts.h"
#include "support/qtprint.h"
#include "support/testdatabase.h"
#include "ui/lineinputdialog.h"
#include "ui/uifixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class FileCommandsWindow : public test::MainWindowFixture {};

// "检索 文件全文" asks for the word in the one-line dialog and narrows the grid;
// "检测文件字段" rewrites the cells that disagree. Both tell the user.
TEST_F(FileCommandsWindow, SearchAndCheckFromTheBrowser) {
    // Each record has one file below, but record 2 claims three: this is the cell the check has to
    // correct.
    const QString path = test::makeDatabase(
        dir.file("研究.mdb"), {{"p",
                                {{"ID", engine::Text, 10}, {"文档", engine::Text, 20}},
                                {{QString("1"), QString("1 个文件")},
                                 {QString("2"), QString("3 个文件")},
                                 {QString("3"), QString("1 个文件")}}}});
    // Marks 文档 as a file field; makeDatabase only gives it a type and a size.
    writeFieldAttribute(path, "p", {"文档", engine::Text, 20, {}, FileFlag, {}});
    QDir().mkpath(dir.file("研究_p"));
    // The word is stored as UTF-16LE. The single byte written before it in two of the files puts
    // it at an odd offset, so a search in steps of two bytes would miss it.
    const QByteArray word = utf16leBytes("abc");
    dir.write("研究_p/1_文档_0.doc", "x" + word);
    dir.write("研究_p/2_文档_0.doc", "nothing here");
    dir.write("研究_p/3_文档_0.doc", "y" + word);
    start(path);
    showAndActivate();
    RecordBrowserWindow* f =
        window->browseTable("p", window->session().currentDatabase()->tableDefPosition(u"p"));
    ASSERT_NE(f, nullptr);
    // Column 0 holds the row number and column 1 the ID, so 2 is 文档.
    f->browser().pressedCol = 2;

    test::whenModal<LineInputDialog>([](LineInputDialog* d) {
        EXPECT_EQ(d->windowTitle(), "输入全文检索关键词");
        EXPECT_EQ(d->findChild<QLabel*>("Label1")->text(), "检索关键词:");
        // The blanks around the word are dropped: the message below quotes "abc" without them.
        d->findChild<QLineEdit*>("Text1")->setText(" abc ");
        d->findChild<QPushButton*>("Command1")->click();
    });
    action(f, "idm_WordSearch")->trigger();
    EXPECT_EQ(prompt.texts(), QStringList({"找到 2 个记录的DOC文件中含有\"abc\"关键词。"}));
    // Records 1 and 3 remain, and column 0 is numbered afresh as 1 and 2.
    EXPECT_EQ(test::columnTexts(f->browser().grid, 1), QStringList({"1", "3"}));
    EXPECT_EQ(test::columnTexts(f->browser().grid, 0), QStringList({"1", "2"}));

    // The search has filtered out record 2, the one that disagrees with its files, so all records
    // are brought back before the check.
    f->showAllRecords();
    action(f, "idm_CheckFileField")->trigger();
    EXPECT_EQ(prompt.texts().last(), "共有 1 个文件字段记录与文件不一致。");
    EXPECT_EQ(test::columnTexts(f->browser().grid, 2),
              QStringList({"1 个文件", "1 个文件", "1 个文件"}));
}

} // namespace
