#include "app/ui/systemsettingsdialog.h"
#include "common/units.h"
#include "db/catalogue.h"
#include "db/ui/cataloguewindow.h"
#include "engine/engine.h"
#include "grid/ui/gridview.h"
#include "query/ui/querydialog.h"
#include "records/ui/displayedfieldsdialog.h"
#include "records/ui/recordbrowserwindow.h"
#include "records/ui/recordinputdialog.h"
#include "support/gridtexts.h"
#include "support/testdatabase.h"
#include "ui/lineinputdialog.h"
#include "ui/uifixture.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class BrowserWindow : public test::MainWindowFixture {
protected:
    // 病例: a key, a name, eight wide fields and an age, so the grid scrolls
    // sideways; 空表: no records.
    QString makeDatabase() {
        test::TableSpec cases{"病例", {{"编号", engine::Text, 10}, {"姓名", engine::Text, 20}}, {}};
        for (int i = 1; i <= 8; ++i)
            cases.fields.append({QString("备注%1").arg(i), engine::Text, 40});
        cases.fields.append({"年龄", engine::Long, 4});
        const struct {
            const char* key;
            const char* name;
            int age;
        } rows[] = {{"1", "张三", 30}, {"2", "李四", 5}, {"3", "王五", 12}};
        for (const auto& r : rows) {
            QList<engine::Value> values = {QString(r.key), QString(r.name)};
            for (int i = 1; i <= 8; ++i)
                values.append(QString("x"));
            values.append(qint64(r.age));
            cases.records.append(values);
        }
        path = test::makeDatabase(
            dir.file("研究.mdb"),
            {cases, {"空表", {{"编号", engine::Text, 10}, {"值", engine::Long, 4}}, {}}});
        return path;
    }

    CatalogueWindow& open() { return openCatalogue(makeDatabase()); }

    // "浏览 表数据" on a table's row; the browser of that table, if one opened.
    RecordBrowserWindow* browse(CatalogueWindow& c, const QString& table) {
        c.grid().setRow(rowOf(c, table));
        aboutToShow(c.operateMenu());
        action(&c, "idm_BrowseTable")->trigger();
        for (QMdiSubWindow* sub : window->mdiArea()->subWindowList())
            if (auto* f = qobject_cast<RecordBrowserWindow*>(sub->widget());
                f && f->tableName() == table)
                return f;
        return nullptr;
    }

    int browsers() const { return int(window->mdiArea()->subWindowList().size()); }

    static void close(RecordBrowserWindow* f) {
        f->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void pressHeader(QHeaderView* header, int col) {
        const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                        header->height() / 2);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, at);
    }

    QString path;
};

// One browser per table: a second attempt is refused with a message until the
// first closes.
TEST_F(BrowserWindow, OpensOncePerTable) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "病例");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), path + "--病例");
    EXPECT_EQ(f->view()->model()->rowCount(), 3);
    const QSize client = f->centralWidget()->size();
    EXPECT_EQ(f->view()->geometry(), QRect(5, 5, client.width() - 10, client.height() - 10));

    EXPECT_EQ(browse(c, "病例"), f);
    EXPECT_EQ(browsers(), 1);
    EXPECT_EQ(prompt.texts(), QStringList({"病例数据表已经打开。"}));
    EXPECT_EQ(prompt.shown[0].title, "提示用户");

    ASSERT_NE(browse(c, "空表"), nullptr);
    EXPECT_EQ(browsers(), 2);
    close(f);
    EXPECT_EQ(browsers(), 1);
    EXPECT_FALSE(window->session().openTables().isTableOpen("病例"));
    EXPECT_NE(browse(c, "病例"), nullptr);
    EXPECT_EQ(browsers(), 2);
    EXPECT_EQ(prompt.shown.size(), 1);
}

// A click on a header sorts by that column, ascending first, also when the
// grid is scrolled sideways and for a fixed column, which stays in place.
TEST_F(BrowserWindow, HeaderClickSorts) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "病例");
    ASSERT_NE(f, nullptr);
    f->parentWidget()->resize(420, 300);
    QCoreApplication::processEvents();
    GridView* v = f->view();
    const int age = 11;
    ASSERT_EQ(f->browser().grid.textMatrix(0, age), "年龄");
    QScrollBar* sideways = v->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    sideways->setValue(sideways->maximum());

    QTableView* frozen = v->frozenView();
    ASSERT_TRUE(frozen->isVisible());
    EXPECT_EQ(frozen->x(), v->viewport()->x());
    EXPECT_EQ(frozen->width(), v->columnWidth(0) + v->columnWidth(1));
    EXPECT_FALSE(frozen->isColumnHidden(1));
    EXPECT_TRUE(frozen->isColumnHidden(2));

    const Grid& g = f->browser().grid;
    // A press alone does nothing: the release makes the click.
    const QPoint middle(v->horizontalHeader()->sectionViewportPosition(age) + 10,
                        v->horizontalHeader()->height() / 2);
    QTest::mousePress(v->horizontalHeader()->viewport(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(test::columnTexts(g, age), QStringList({"30", "5", "12"}));
    QTest::mouseRelease(v->horizontalHeader()->viewport(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(test::columnTexts(g, age), QStringList({"5", "12", "30"}));
    pressHeader(v->horizontalHeader(), age);
    EXPECT_EQ(test::columnTexts(g, age), QStringList({"30", "12", "5"}));
    EXPECT_EQ(sideways->value(), sideways->maximum());

    // Keys 1, 3, 2 now: the key column's first click sorts ascending.
    pressHeader(frozen->horizontalHeader(), 1);
    EXPECT_EQ(test::columnTexts(g, 1), QStringList({"1", "2", "3"}));
    pressHeader(frozen->horizontalHeader(), 0);
    pressHeader(frozen->horizontalHeader(), 0);
    EXPECT_EQ(test::columnTexts(g, 0), QStringList({"3", "2", "1"}));
    EXPECT_EQ(v->model()->index(0, 1).data().toString(), "3");
}

// Dragging the border between two headers widens the column on its left and
// sorts nothing; the grid keeps the width, so hiding and exports see it.
TEST_F(BrowserWindow, HeaderBorderDragWidensTheColumn) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "病例");
    ASSERT_NE(f, nullptr);
    GridView* v = f->view();
    QHeaderView* header = v->horizontalHeader();
    const int age = 11;
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int before = v->columnWidth(age);
    const int border = header->sectionViewportPosition(age) + before - 1;
    const int y = header->height() / 2;
    QWidget* port = header->viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(border, y));
    for (int dx = 10; dx <= 40; dx += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(border + dx, y),
                         port->mapToGlobal(QPointF(border + dx, y)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    }
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(border + 40, y));
    EXPECT_EQ(v->columnWidth(age), before + 40);
    EXPECT_EQ(f->browser().grid.colWidth(age), units::pixelsToTwips(before + 40));
    EXPECT_EQ(test::columnTexts(f->browser().grid, age), QStringList({"30", "5", "12"}));
}

// On a table without records the pop-up offers adding, querying and undoing
// (a delete of its last record) only; the query comes later and stays disabled.
TEST_F(BrowserWindow, PopupOnAnEmptyTable) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "空表");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->view()->model()->rowCount(), 0);
    QTest::mousePress(f->view()->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    const auto& s = f->recordMenuState();
    EXPECT_TRUE(s.add);
    EXPECT_TRUE(s.query);
    EXPECT_FALSE(s.modify || s.remove || s.removeSelection || s.statistics || s.search);
    EXPECT_TRUE(f->recordMenu()->isVisible());
    for (QAction* a : f->recordMenu()->actions())
        EXPECT_EQ(a->isEnabled(), a->objectName() == u"idm_AddRecord" ||
                                      a->objectName() == u"idm_Query" ||
                                      a->objectName() == u"idm_Undo")
            << a->text().toStdString();
    f->recordMenu()->hide();

    // No totals for an empty table.
    action(f, "idm_TotalRecords")->trigger();
    EXPECT_TRUE(prompt.shown.isEmpty());
}

// A browser opened on an empty table, two records added through the form: the
// query lists the matching one only and the totals count both, as after
// opening the table again.
TEST_F(BrowserWindow, QueryAndTotalsAfterAddingToAnEmptyTable) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "空表");
    ASSERT_NE(f, nullptr);
    for (const auto& [key, value] : {std::pair{"A1", "7"}, std::pair{"A2", "12"}}) {
        test::whenModal<RecordInputDialog>([key, value](RecordInputDialog* d) {
            d->boxes()[0]->setText(key);
            d->boxes()[1]->setText(value);
            d->findChild<QPushButton*>("Command1")->click();
        });
        action(f, "idm_AddRecord")->trigger();
    }
    Grid& g = f->browser().grid;
    ASSERT_EQ(test::columnTexts(g, 1), QStringList({"A1", "A2"}));

    // "值" >= 9, over the whole table, after a press on that column.
    g.setRow(1);
    g.setCol(2);
    f->browser().pressedRow = 1;
    f->browser().pressedCol = 2;
    test::whenModal<QueryDialog>([](QueryDialog* d) {
        d->findChild<QLineEdit*>("Text1")->setText("9");
        d->findChild<QRadioButton*>("Option2")->setChecked(true);
        d->findChild<QPushButton*>("Command1")->click();
    });
    action(f, "idm_Query")->trigger();
    EXPECT_EQ(test::columnTexts(g, 1), QStringList({"A2"}));
    EXPECT_EQ(f->view()->model()->rowCount(), 1);

    action(f, "idm_TotalRecords")->trigger();
    EXPECT_EQ(prompt.texts(), QStringList({"表中数据记录总数：2\n显示的记录总数：1"}));
    // The catalogue learns the new count as the browser closes.
    EXPECT_EQ(c.grid().textMatrix(rowOf(c, "空表"), catalogue::Records), "0");
    close(f);
    EXPECT_EQ(c.grid().textMatrix(rowOf(c, "空表"), catalogue::Records), "2");
}

// The catalogue stays above the frame, so a browser starts right of it; in a
// frame too narrow for that, 3100 twips from the frame's left edge.
TEST_F(BrowserWindow, PlacedBesideTheCatalogue) {
    CatalogueWindow& c = open();
    for (const auto& [frameWidth, beside] : {std::pair{1280, true}, std::pair{640, false}}) {
        SCOPED_TRACE(frameWidth);
        window->resize(frameWidth, 800);
        RecordBrowserWindow* f = browse(c, "病例");
        ASSERT_NE(f, nullptr);
        const int left = f->parentWidget()->mapToGlobal(QPoint(0, 0)).x();
        if (beside)
            EXPECT_EQ(left, c.frameGeometry().right() + 1);
        else
            EXPECT_EQ(f->parentWidget()->x(), units::twipsToPixels(3100));
        EXPECT_LT(f->parentWidget()->geometry().right(), window->mdiArea()->viewport()->width());
        close(f);
    }
}

TEST_F(BrowserWindow, MenuBar) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "病例");
    ASSERT_NE(f, nullptr);
    QStringList top;
    for (QAction* a : f->menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, QStringList({"数据处理[&D]", "窗口[&W]", "设置[&S]", "帮助[&H]"}));
    QStringList on, off;
    for (QAction* a : f->findChild<QMenu*>("idm_DataProcess")->actions())
        (a->isEnabled() ? on : off) << a->text();
    EXPECT_EQ(on, QStringList({"记录总数", "定义显示字段", "数据导出", "运行SPSS",
                               "运行SPSS时使用带标签的数据文件", "导出成EXCEL文件", "运行EXCEL",
                               "检测文件字段", "", "检查数据", "二次录入", "核对二次录入"}));
    EXPECT_TRUE(off.isEmpty()) << off.join(u',').toStdString();
    QStringList windows;
    for (QAction* a : f->findChild<QMenu*>("idm_Windows")->actions())
        windows << a->text();
    EXPECT_EQ(windows, QStringList({"层叠", "水平平铺", "垂直平铺", "图标排列", "", "关闭窗口",
                                    "关闭所有窗口", "退出\tCtrl+X"}));
    // "设置" opens the system settings dialog, owned by the main window.
    action(f, "idm_Options")->trigger();
    ASSERT_NE(window->systemSettings(), nullptr);
    EXPECT_EQ(window->systemSettings()->parentWidget(), window.get());
    window->systemSettings()->close();

    // Ctrl+X in the browser is the main window's exit: the quit question.
    QApplication::setActiveWindow(window.get());
    f->view()->setFocus();
    prompt.answers = {false};
    QTest::keyClick(f->view(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(prompt.texts(), QStringList({"确实要退出Morvane系统吗？"}));

    action(f, "idm_CloseWindow")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(browsers(), 0);
}

TEST_F(BrowserWindow, TotalsAndDisplayedFields) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "病例");
    ASSERT_NE(f, nullptr);
    action(f, "idm_TotalRecords")->trigger();
    ASSERT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.shown[0].title, "记录统计结果");
    EXPECT_EQ(prompt.shown[0].text, "表中数据记录总数：3\n显示的记录总数：3");

    const Grid& g = f->browser().grid;
    QStringList headers;
    for (int col = 0; col < g.cols(); ++col)
        headers << g.textMatrix(0, col);
    test::whenModal<DisplayedFieldsDialog>([&headers](DisplayedFieldsDialog* d) {
        QStringList captions;
        for (QCheckBox* b : d->boxes()) {
            captions << b->text();
            EXPECT_TRUE(b->isChecked());
        }
        EXPECT_EQ(captions, headers);
        // Rows of three.
        EXPECT_EQ(d->boxes()[3]->x(), d->boxes()[0]->x());
        EXPECT_GT(d->boxes()[3]->y(), d->boxes()[2]->y());
        d->boxes()[2]->setChecked(false);
        d->okButton()->click();
    });
    action(f, "idm_DefShowFields")->trigger();
    EXPECT_TRUE(f->view()->isColumnHidden(2));
    EXPECT_EQ(g.colWidth(2), 0);
    EXPECT_EQ(g.colWidth(3), units::mmToTwips(20));

    // Closed by its close box: nothing changes.
    test::whenModal<DisplayedFieldsDialog>([](DisplayedFieldsDialog* d) {
        EXPECT_FALSE(d->boxes()[2]->isChecked());
        d->boxes()[3]->setChecked(false);
        d->close();
    });
    action(f, "idm_DefShowFields")->trigger();
    EXPECT_FALSE(f->view()->isColumnHidden(3));
    EXPECT_TRUE(f->view()->isColumnHidden(2));
}

// The export submenu writes what the grid shows to the file the dialog names.
TEST_F(BrowserWindow, ExportMenu) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "病例");
    ASSERT_NE(f, nullptr);
    QStringList exports;
    for (QAction* a : f->findChild<QMenu*>("idm_Export")->actions()) {
        exports << a->text();
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    }
    EXPECT_EQ(exports,
              QStringList({"导出成文本文件", "导出成HTML文件", "导出成SPSS数据文件",
                           "导出成Stata数据文件", "导出成ACCESS文件", "导出成变量说明文件"}));
    f->browser().grid.removeItem(2);
    f->browser().grid.setColWidth(2, 0);

    dialog.choices = {QString(), dir.file("a.txt"), dir.file("a.htm"), dir.file("a.mdb")};
    action(f, "idm_ExportAsText")->trigger(); // cancelled
    EXPECT_FALSE(QFileInfo::exists(dir.file("研究_病例.txt")));
    action(f, "idm_ExportAsText")->trigger();
    ASSERT_EQ(dialog.shown.size(), 2);
    EXPECT_EQ(dialog.shown[1].title, "导出数据文件名称");
    const QList<QByteArray> lines = dir.read("a.txt").split('\n');
    ASSERT_EQ(lines.size(), 4); // titles, two records, the end of the last line
    EXPECT_TRUE(lines[1].startsWith("\"1\",\"x\""));
    EXPECT_TRUE(lines[2].startsWith("\"3\",\"x\""));

    action(f, "idm_ExportHtml")->trigger();
    EXPECT_TRUE(dir.read("a.htm").startsWith("<html>\r\n<head>\r\n"));
    EXPECT_TRUE(f->browser().grid.isVisible());

    // An Access file by default (its Chinese table name found through its
    // catalogue); this program's database, the dialog's second file type.
    action(f, "idm_ExportAsMDB")->trigger();
    EXPECT_EQ(dialog.shown.last().filter, "Access Files(*.mdb)|*.mdb|本程序的数据库(*.mdb)|*.mdb");
    EXPECT_EQ(prompt.texts(), QStringList({"导出记录数目为 2 条。"}));
    EXPECT_EQ(
        engine::Workspace().openDatabase(dir.file("a.mdb"))->tableDef(QString("病例")).recordCount,
        2);
    prompt.shown.clear();
    dialog.choices = {dir.file("b.mdb")};
    dialog.filterChoices = {2};
    action(f, "idm_ExportAsMDB")->trigger();
    EXPECT_EQ(prompt.texts(), QStringList({"导出记录数目为 2 条。"}));
    auto exported = engine::Workspace().openDatabase(dir.file("b.mdb"));
    EXPECT_EQ(exported->tableDef(QString("病例")).recordCount, 2);
    EXPECT_FALSE(exported->isReadOnly()); // this program's own database, not an Access file

    prompt.shown.clear();
    dialog.choices = {dir.file("a.sav")};
    action(f, "idm_ExportAsSav")->trigger();
    EXPECT_EQ(dialog.shown.last().filter, "SPSS Data File(*.sav)|*.sav|All Files(*.*)|*.*");
    EXPECT_EQ(prompt.texts(), QStringList({"导出记录数目为 2 条。"}));
    EXPECT_TRUE(dir.read("a.sav").startsWith("$FL2"));

    // The choice of what "运行SPSS" hands over is a setting, shown in every browser.
    QAction* labelled = action(f, "idm_SpssLabelledFile");
    EXPECT_FALSE(labelled->isChecked());
    labelled->trigger();
    EXPECT_TRUE(window->session().settings().spssLabelledFile);
}

// A browser reports its table's record count to the catalogue as it closes.
TEST_F(BrowserWindow, ClosingUpdatesTheCatalogueCount) {
    CatalogueWindow& c = open();
    RecordBrowserWindow* f = browse(c, "病例");
    ASSERT_NE(f, nullptr);
    QList<engine::Value> values = {QString("4"), QString("赵六")};
    for (int i = 1; i <= 8; ++i)
        values.append(QString());
    values.append(qint64(40));
    window->session().databaseState().currentDatabase()->insertRow("病例", values);
    EXPECT_EQ(c.grid().textMatrix(rowOf(c, "病例"), catalogue::Records), "3");
    close(f);
    EXPECT_EQ(c.grid().textMatrix(rowOf(c, "病例"), catalogue::Records), "4");
}

TEST_F(BrowserWindow, OneLineDialog) {
    start();
    test::whenModal<LineInputDialog>([](LineInputDialog* d) {
        auto* text = d->findChild<QLineEdit*>("Text1");
        ASSERT_TRUE(text);
        EXPECT_EQ(d->windowTitle(), "导入数据");
        EXPECT_EQ(d->findChild<QLabel*>("Label1")->text(), "新表名称：");
        EXPECT_EQ(text->text(), "病例");
        text->setText("   ");
        QTest::keyClick(text, Qt::Key_Return);
        d->findChild<QPushButton*>("Command1")->click();
        EXPECT_TRUE(d->isVisible());
        text->setText(" 病例 2 ");
        QTest::keyClick(text, Qt::Key_Return);
    });
    EXPECT_EQ(LineInputDialog::ask(window.get(), "导入数据", "新表名称：", "病例"),
              QString(" 病例 2 "));
    test::whenModal<LineInputDialog>(
        [](LineInputDialog* d) { d->findChild<QPushButton*>("Command2")->click(); });
    EXPECT_EQ(LineInputDialog::ask(window.get(), "导入数据", "新表名称：", "病例"), std::nullopt);
}

} // namespace
