/*
 * Runs the catalogue window inside a real main window on small database files made for each test.
 * A test opens such a file, triggers a menu action, sends a mouse event or reports through the
 * session, then reads the result back from the grid, the view's model, the engine or morvane-cli.
 * Answers for questions and file dialogs are queued in prompt.answers and dialog.choices before
 * the action that asks for them, and prompt.shown is read afterwards. Grid rows count the header
 * as row 0 and model rows do not, so grid row r is model row r - 1.
 */
#include "db/catalogue.h"
#include "db/databasestate.h"
#include "db/paths.h"
#include "db/ui/cataloguewindow.h"
#include "engine/engine.h"
#include "engine/enginefixture.h"
#include "grid/ui/gridview.h"
#include "support/testdatabase.h"
#include "ui/lineinputdialog.h"
#include "ui/progresswindow.h"
#include "ui/uifixture.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QWindow>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class CatalogueWindowTest : public test::MainWindowFixture {
protected:
    // A database made by morvane-cli, with tables put in through the engine.
    QString makeDatabase() {
        // The counter is a qint64 because it goes into the Long field as it is; i = 2 gives the
        // record {2, "患者2"}.
        test::TableSpec cases{"病例", {{"编号", engine::Long, 4}, {"姓名", engine::Text, 20}}, {}};
        for (qint64 i = 1; i <= 3; ++i)
            cases.records.append({i, QString("患者%1").arg(i)});
        // Three records in 病例 and none in Ecg: the tests below rely on these counts and on the
        // list having exactly two rows.
        return test::makeDatabase(dir.file("研究.mdb"),
                                  {cases, {"Ecg", {{"编号", engine::Long, 4}}, {}}});
    }

    CatalogueWindow& open(const QString& path) { return openCatalogue(path); }

    // Gives the texts of the enabled actions in menu order. aboutToShow comes first so that a
    // setting changed or a child window added since the last call is taken into account.
    QStringList enabled(CatalogueWindow& c) {
        aboutToShow(c.operateMenu());
        QStringList on;
        for (QAction* a : c.operateMenu()->actions())
            if (!a->isSeparator() && a->isEnabled())
                on << a->text();
        return on;
    }

    // A bare QWidget is enough to count as another child window. It has no title, which is why the
    // window menu shows it as "&2 " with nothing behind the number.
    void addBrowserLikeChild() { window->addChildWindow(new QWidget); }
};

TEST_F(CatalogueWindowTest, ListsTablesAsTheCliDoes) {
    const QString path = makeDatabase();
    CatalogueWindow& c = open(path);
    QProcess cli;
    cli.start(MORVANE_CLI, {"tables", path});
    ASSERT_TRUE(cli.waitForFinished());
    const QString printed = QString::fromUtf8(cli.readAllStandardOutput());
    // Two empty outputs would also be equal, so the next check asks for the 病例 line with its three
    // records.
    EXPECT_EQ(test::shownAsCliPrints(*c.view()), printed);
    EXPECT_TRUE(printed.contains("\t病例\t3\t"));
    EXPECT_EQ(c.windowTitle(), path);
}

TEST_F(CatalogueWindowTest, GridLook) {
    CatalogueWindow& c = open(makeDatabase());
    GridView* v = c.view();
    // Widths in millimetres: 10 mm is 567 twips, 38 pixels; 30 mm 113 pixels.
    EXPECT_EQ(v->columnWidth(catalogue::Number), 38);
    // At 96 pixels an inch a pixel is 15 twips: 1701 twips for 30 mm give 113.4, so 113. The 11 mm
    // header below comes to 41.6, so 42.
    EXPECT_EQ(v->columnWidth(catalogue::Name), 113);
    // A date and its time of day show whole, not cut off.
    for (int col : {catalogue::Created, catalogue::Updated}) {
        // Grid row 1 is the first table below the header. An empty date would fit any width, hence
        // the check that there is one.
        const QString date = c.grid().textMatrix(1, col);
        ASSERT_FALSE(date.isEmpty());
        // Qt's item views keep the focus frame margin plus one pixel free on each side of a cell's
        // text, so the text needs twice this on top of its own width.
        const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
        // The text between the cell's margins, left of its grid line.
        EXPECT_LE(v->fontMetrics().horizontalAdvance(date) + 2 * margin + 1, v->columnWidth(col))
            << date.toStdString();
    }
    EXPECT_EQ(v->horizontalHeader()->height(), 42); // 11 mm
    EXPECT_EQ(v->font().pointSizeF(), 10.0);
    EXPECT_TRUE(v->wordWrap());
    EXPECT_EQ(v->model()->headerData(catalogue::Records, Qt::Horizontal).toString(), "记录\n数目");
    // Placed 5 pixels in, 11 pixels smaller than the client area.
    const QSize client = c.centralWidget()->size();
    // With a client area 800 wide the view is 789 wide and covers 5 to 793: 5 pixels stay free at
    // the left and 6 at the right, and likewise at the top and bottom.
    EXPECT_EQ(v->geometry(), QRect(5, 5, client.width() - 11, client.height() - 11));
    EXPECT_EQ(c.x(), 0);
}

// The catalogue is owned by the main window: the window system keeps it above
// the frame, so a click on the frame never hides it.
TEST_F(CatalogueWindowTest, StaysAboveTheFrame) {
    CatalogueWindow& c = open(makeDatabase());
    // A widget has no window handle until its native window is created; the lines below
    // dereference it.
    ASSERT_NE(c.windowHandle(), nullptr);
    EXPECT_EQ(c.windowHandle()->transientParent(), window->windowHandle());
    // The type that X11 marks as transient for its owner (WM_TRANSIENT_FOR);
    // a plain window is not.
    EXPECT_EQ(c.windowHandle()->type(), Qt::Dialog);
    // The dialog type does not by itself promise minimize and maximize buttons, so the hints are
    // checked one by one.
    const Qt::WindowFlags flags = c.windowFlags();
    for (Qt::WindowType button :
         {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags.testFlag(button)) << button;

    // A QTest click goes straight to the widget and does not make the window system raise the
    // frame, so the frame is activated explicitly after it.
    QTest::mouseClick(window->mdiArea()->viewport(), Qt::LeftButton, {}, QPoint(600, 300));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(c.isVisible());
    EXPECT_FALSE(c.isMinimized());
}

// Under X11 (the ctest entry ui_tests_x11 runs this on a virtual display) the
// window manager's view: the catalogue's WM_TRANSIENT_FOR names the frame.
TEST_F(CatalogueWindowTest, TransientForTheFrameOnX11) {
    // WM_TRANSIENT_FOR is a property of X11 windows; on other platforms xprop has nothing to read.
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X11 display";
    CatalogueWindow& c = open(makeDatabase());
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(c.winId()), "WM_TRANSIENT_FOR"});
    ASSERT_TRUE(xprop.waitForFinished()) << "xprop (x11-utils) is needed";
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
    // xprop prints window ids in hexadecimal, so the frame's id is put in that form too: 4194311
    // becomes 0x400007.
    const QString frame = "0x" + QString::number(window->winId(), 16);
    EXPECT_TRUE(out.endsWith("# " + frame)) << out.toStdString() << " / " << frame.toStdString();
}

// Eight columns side by side without scrolling sideways, even when the list is
// long enough to scroll.
TEST_F(CatalogueWindowTest, WideEnoughForItsColumns) {
    const QString path = makeDatabase();
    {
        // The block ends this separate workspace and its database before the window opens the same
        // file.
        engine::Workspace ws;
        auto db = ws.openDatabase(path);
        for (int i = 0; i < 40; ++i)
            db->createTable(QString("表%1").arg(i), {{"编号", engine::Long, 4}});
    }
    CatalogueWindow& c = open(path);
    GridView* v = c.view();
    // The 40 tables added here and the two of makeDatabase.
    ASSERT_EQ(v->model()->rowCount(), 42);
    // Lets the pending layout events run; before that the scroll bars need not have their final
    // state.
    QTest::qWait(20);
    EXPECT_TRUE(v->verticalScrollBar()->isVisible());
    // A maximum of 0 means there is nothing to scroll to. The vertical bar has to be visible for
    // this to count, as it takes its width from the columns.
    EXPECT_EQ(v->horizontalScrollBar()->maximum(), 0);
    const int last = catalogue::Count - 1;
    EXPECT_LE(v->columnViewportPosition(last) + v->columnWidth(last), v->viewport()->width());
}

// The window menus list the catalogue before the record browsers; choosing it
// brings it forward.
TEST_F(CatalogueWindowTest, ListedInTheWindowMenu) {
    const QString path = makeDatabase();
    CatalogueWindow& c = open(path);
    QMenu* menu = window->findChild<QMenu*>("idm_Windows");
    aboutToShow(menu);
    QList<QAction*> listed;
    // The entries for windows are the checkable ones, which tells them from the menu's plain
    // commands.
    for (QAction* a : menu->actions())
        if (a->isCheckable())
            listed << a;
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0]->text(), "&1 " + path);

    // The frame is made active first; with the catalogue still in front, the trigger could do
    // nothing and the wait below would pass all the same.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    listed[0]->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&c));

    addBrowserLikeChild();
    aboutToShow(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (a->isCheckable())
            texts << a->text();
    EXPECT_EQ(texts, QStringList({"&1 " + path, "&2 "}));
}

TEST_F(CatalogueWindowTest, MenuEnabling) {
    CatalogueWindow& c = open(makeDatabase());
    // With 0 the commands that add, modify and delete a table are off, while emptying and
    // importing stay on.
    window->session().settings().tableCanModify = 0;
    EXPECT_EQ(enabled(c), QStringList({"查看 表字段", "浏览 表数据", "刷新 本列表", "清空 当前表",
                                       "导入 数据", "关闭窗口"}));
    window->session().settings().tableCanModify = 1;
    EXPECT_EQ(enabled(c),
              QStringList({"添加 新表", "修改 当前表", "查看 表字段", "浏览 表数据", "删除 当前表",
                           "刷新 本列表", "清空 当前表", "导入 数据", "关闭窗口"}));
    // Another child window outweighs the setting, which is still 1: modifying, deleting, emptying,
    // refreshing and importing go off, and adding a table stays.
    addBrowserLikeChild();
    EXPECT_EQ(enabled(c), QStringList({"添加 新表", "查看 表字段", "浏览 表数据", "关闭窗口"}));
}

// Emptying a table clears its records and the files in its linked folder. The command runs twice,
// first refused and then confirmed, to show that a refusal touches neither.
TEST_F(CatalogueWindowTest, emptyTable) {
    const QString path = makeDatabase();
    const QString folder = linkedFileFolder(path, "病例").valueOr({});
    ASSERT_TRUE(QDir().mkpath(folder));
    // dir.write is given a path relative to the temporary folder, hence the conversion. The names
    // differ in kind, one without number or extension, because every file in the folder has to go.
    for (const char* f : {"1_照片.jpg", "2_报告.doc", "noextension"})
        dir.write(QDir(dir.path()).relativeFilePath(folder + "/" + f), "x");
    CatalogueWindow& c = open(path);
    const int row = rowOf(c, "病例");
    ASSERT_GT(row, 0);
    EXPECT_EQ(c.grid().textMatrix(row, catalogue::Records), "3");

    // The command works on the grid's current row, so this chooses the table.
    c.grid().setRow(row);
    // One answer for each trigger: the first question is refused, the second accepted.
    prompt.answers = {false, true};
    aboutToShow(c.operateMenu());
    c.operateMenu()->findChild<QAction*>("idm_EmptyDB")->trigger();
    EXPECT_EQ(c.grid().textMatrix(row, catalogue::Records), "3");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);

    c.operateMenu()->findChild<QAction*>("idm_EmptyDB")->trigger();
    EXPECT_EQ(c.grid().textMatrix(row, catalogue::Records), "0");
    // The same count read through the model, where the header is not a row, so the index is one
    // lower.
    EXPECT_EQ(c.view()->model()->index(row - 1, catalogue::Records).data().toString(), "0");
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The engine has to agree: the 0 in the list is not merely a changed cell.
    EXPECT_EQ(window->session().databaseState().currentDatabase()->tableDef(u"病例").recordCount,
              0);
    ASSERT_EQ(prompt.shown.size(), 2);
    EXPECT_EQ(prompt.shown[1].text, "是否清空\"" + folder + "\"中的全部记录？");
}

TEST_F(CatalogueWindowTest, DeleteAndRefresh) {
    CatalogueWindow& c = open(makeDatabase());
    // Needed before aboutToShow: deleting is enabled only with this setting, and triggering a
    // disabled action does nothing.
    window->session().settings().tableCanModify = 1;
    c.grid().setRow(rowOf(c, "Ecg"));
    prompt.answers = {true};
    aboutToShow(c.operateMenu());
    c.operateMenu()->findChild<QAction*>("idm_DeleteTable")->trigger();
    // rowOf gives 0 for a table that is not listed; row 0 is the header and so can't be a table.
    EXPECT_EQ(rowOf(c, "Ecg"), 0);
    EXPECT_EQ(c.view()->model()->rowCount(), 1);

    // Made through the engine and not by a menu command, so it is the refresh that has to find it.
    window->session().databaseState().currentDatabase()->createTable("Later",
                                                                     {{"id", engine::Long, 4}});
    c.operateMenu()->findChild<QAction*>("idm_Refresh")->trigger();
    EXPECT_GT(rowOf(c, "Later"), 0);
    EXPECT_EQ(c.view()->model()->rowCount(), 2);
}

// A press moves the current cell before the press is reported; a double-click
// opens only from a table row, never from the header.
TEST_F(CatalogueWindowTest, MouseAndDoubleClick) {
    CatalogueWindow& c = open(makeDatabase());
    GridView* v = c.view();
    QSignalSpy browse(&window->session(), &Session::browserRequested);
    ASSERT_EQ(v->model()->rowCount(), 2);

    // Model row 1 is grid row 2, the row expected below.
    const QPoint onRow2 = v->visualRect(v->model()->index(1, catalogue::Name)).center();
    test::doubleClick(v->viewport(), onRow2);
    EXPECT_EQ(c.grid().row(), 2);
    EXPECT_EQ(c.grid().col(), catalogue::Name);
    ASSERT_EQ(browse.size(), 1);
    EXPECT_EQ(browse[0][0].toString(), c.grid().textMatrix(2, catalogue::Name));
    // The signal carries the table's position beside its name, both taken from the pressed row.
    EXPECT_EQ(browse[0][1].toInt(), c.grid().textMatrix(2, catalogue::Position).toInt());

    // The header gives no second signal, and the current row stays where the first double-click
    // put it.
    test::doubleClick(v->horizontalHeader()->viewport(), QPoint(50, 10));
    EXPECT_EQ(browse.size(), 1);
    EXPECT_EQ(c.grid().row(), 2);
}

TEST_F(CatalogueWindowTest, RecordCountFromABrowser) {
    // The report says "ECG" for the table listed as "Ecg", so letter case must not matter. The
    // table is really empty: the 12 shown comes from the report and not from a count.
    CatalogueWindow& c = open(makeDatabase());
    // What a closing browser of that table reports.
    window->session().tableBrowserClosed("ECG", 12);
    EXPECT_EQ(c.view()->model()->index(rowOf(c, "Ecg") - 1, catalogue::Records).data().toString(),
              "12");
    // The report also makes the updated count the current cell.
    EXPECT_EQ(c.view()->currentIndex().row(), rowOf(c, "Ecg") - 1);
    EXPECT_EQ(c.view()->currentIndex().column(), int(catalogue::Records));
}

// The import through the window: the file dialog, the rename question and
// dialog, the progress window and the refreshed list.
TEST_F(CatalogueWindowTest, ImportsAnotherDatabase) {
    CatalogueWindow& c = open(makeDatabase());
    // 姓名 is 30 long here and 20 in the open database. This difference in structure leads to the
    // rename question instead of an append.
    test::TableSpec cases{"病例", {{"编号", engine::Long, 4}, {"姓名", engine::Text, 30}}, {}};
    cases.records.append({qint64(7), QString("新患者")});
    const QString source = test::makeDatabase(dir.file("来源.mdb"), {cases});
    dialog.choices = {source};
    prompt.answers = {true};
    bool progressSeen = false;
    // Set up before the trigger, which does not return until the dialog has been answered.
    test::whenModal<LineInputDialog>([&](LineInputDialog* d) {
        auto* progress = window->findChild<ProgressWindow*>();
        progressSeen = progress && progress->isVisible();
        EXPECT_EQ(d->windowTitle(), "输入新的数据表名称");
        EXPECT_EQ(d->findChild<QLabel*>("Label1")->text(), "新数据表名称：");
        // 病例 is taken in the open database, so the name with 1 added is proposed.
        EXPECT_EQ(d->findChild<QLineEdit*>("Text1")->text(), "病例1");
        // The proposal is selected: typing replaces it.
        EXPECT_EQ(d->findChild<QLineEdit*>("Text1")->selectedText(), "病例1");
        d->findChild<QLineEdit*>("Text1")->setText("病例新");
        d->findChild<QPushButton*>("Command1")->click();
    });
    c.operateMenu()->findChild<QAction*>("idm_ImportDB")->trigger();
    EXPECT_EQ(dialog.shown.last().title, "选择要导入的数据库");
    EXPECT_EQ(dialog.shown.last().filter, "Access Database(*.mdb)|*.mdb");
    ASSERT_EQ(prompt.shown.size(), 2);
    EXPECT_EQ(prompt.shown[0].text, "病例已经存在但结构不同，是否将表改名后加入 ？");
    // The summary at the end.
    EXPECT_EQ(prompt.shown[1].title, "导入结果");
    EXPECT_EQ(prompt.shown[1].text,
              "导入结束：新建数据表 1 个，追加 0 个，跳过 0 个；导入记录 1 条，未导入 0 条。");
    // Also fails if the dialog never came, in which case the checks inside the lambda would not
    // have run.
    EXPECT_TRUE(progressSeen);
    // The progress window still exists after the import; it is only hidden.
    EXPECT_FALSE(window->findChild<ProgressWindow*>()->isVisible());
    const int row = rowOf(c, "病例新");
    ASSERT_GT(row, 0);
    EXPECT_EQ(c.grid().textMatrix(row, catalogue::Records), "1");
}

// A close asked for in the middle of an import (the events the import lets
// through) waits for it: the database stays open until the records are in;
// meanwhile the progress window keeps the other windows' commands away.
TEST_F(CatalogueWindowTest, ClosingDuringAnImportWaitsForIt) {
    CatalogueWindow& c = open(makeDatabase());
    // Kept now, because the session has no database left to ask once the delayed close is done.
    const QString target = window->session().currentDatabase()->name();
    test::TableSpec cases{"病例", {{"编号", engine::Long, 4}, {"姓名", engine::Text, 30}}, {}};
    cases.records.append({qint64(7), QString("新患者")});
    dialog.choices = {test::makeDatabase(dir.file("来源.mdb"), {cases})};
    prompt.answers = {true};
    bool heldOpen = false, modal = false;
    test::whenModal<LineInputDialog>([&](LineInputDialog* d) {
        modal = window->findChild<ProgressWindow*>()->windowModality() == Qt::ApplicationModal;
        // The import is waiting in the dialog at this point, so the close request falls in the
        // middle of it. Both the database and the window must outlast the call.
        c.close();
        heldOpen = window->session().currentDatabase() != nullptr && c.isVisible();
        d->findChild<QLineEdit*>("Text1")->setText("病例新");
        d->findChild<QPushButton*>("Command1")->click();
    });
    c.operateMenu()->findChild<QAction*>("idm_ImportDB")->trigger();
    EXPECT_TRUE(modal);
    EXPECT_TRUE(heldOpen);
    // The close asked for earlier has been carried out by the time the trigger returns.
    EXPECT_EQ(window->session().currentDatabase(), nullptr);
    EXPECT_EQ(window->findChild<ProgressWindow*>()->windowModality(), Qt::NonModal);
    // Reads the file through a workspace of its own: the record was written although the close was
    // asked for before the import had its new table name.
    EXPECT_EQ(engine::rowsOf(*engine::Workspace().openDatabase(target), "病例新"),
              QStringList{"7|新患者"});
}

} // namespace
