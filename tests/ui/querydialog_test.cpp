/*
 * Checks the query dialog by itself, then the query and statistics commands that a record browser
 * runs on the pressed column. Controls are found by object name through child(). The dialog is
 * modal, so its input is scheduled with whenModal before the call that opens it, and that call
 * returns once the scheduled steps have closed it. The window tests share a table with the ages
 * 30, 5 and 12 and keep one order: openBrowser(), pressColumn(), then the command.
 */
#include "engine/engine.h"
#include "query/recordquery.h"
#include "query/ui/querydialog.h"
#include "records/ui/recordbrowserwindow.h"
#include "stats/ui/statisticswindow.h"
#include "support/gridtexts.h"
#include "support/qtprint.h"
#include "support/testdatabase.h"
#include "ui/uifixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Reports a missing control by its name. EXPECT is used because the ASSERT macros return without a
// value and cannot stand in a function that returns one.
template <class T> T* child(QObject* parent, const char* name) {
    auto* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

TEST(QueryDialogTest, ComparisonsFollowTheFieldType) {
    QueryDialog d(nullptr);
    d.setFieldName("备注");
    EXPECT_EQ(child<QLabel>(&d, "Label1")->text(), "备注：");
    d.setFieldType(engine::Memo);
    EXPECT_EQ(child<QRadioButton>(&d, "Option1")->text(), "等于");
    EXPECT_EQ(child<QRadioButton>(&d, "Option2")->text(), "包含");
    // isHidden() and not isVisible(): the dialog itself is never shown here, so isVisible() would
    // be false for every control.
    EXPECT_TRUE(child<QRadioButton>(&d, "Option3")->isHidden());
    EXPECT_FALSE(child<QCheckBox>(&d, "Check2")->isHidden());
    EXPECT_EQ(d.operatorCode(), query::EqualNoCase);
    child<QRadioButton>(&d, "Option2")->setChecked(true);
    EXPECT_EQ(d.operatorCode(), query::ContainsNoCase);
    child<QCheckBox>(&d, "Check2")->setChecked(true);
    EXPECT_EQ(d.operatorCode(), query::ContainsCase);

    d.setFieldType(engine::Date);
    EXPECT_EQ(child<QRadioButton>(&d, "Option2")->text(), "大于等于");
    EXPECT_EQ(child<QRadioButton>(&d, "Option3")->text(), "小于等于");
    EXPECT_FALSE(child<QRadioButton>(&d, "Option3")->isHidden());
    EXPECT_TRUE(child<QCheckBox>(&d, "Check2")->isHidden());
    // The new type also puts the choice back to the first option. Option2 was checked before, and
    // had it stayed so the code would be the one for "at least".
    EXPECT_EQ(d.operatorCode(), query::Equal);
    child<QRadioButton>(&d, "Option3")->setChecked(true);
    EXPECT_EQ(d.operatorCode(), query::AtMost);
    EXPECT_EQ(d.searchRange(), query::WholeTable);
    child<QCheckBox>(&d, "Check1")->setChecked(true);
    EXPECT_EQ(d.searchRange(), query::ShownRows);
}

TEST(QueryDialogTest, ConfirmNeedsMoreThanSpacesAndKeepsTabs) {
    test::whenModal<QueryDialog>([](QueryDialog* d) {
        auto* text = child<QLineEdit>(d, "Text1");
        // Blanks alone do not count as input, so the confirm button must leave the dialog open and
        // unconfirmed.
        text->setText("   ");
        child<QPushButton>(d, "Command1")->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->confirmed());
        text->setText("  a\tbc ");
        child<QRadioButton>(d, "Option2")->setChecked(true);
        child<QPushButton>(d, "Command1")->click();
    });
    const auto c = QueryDialog::ask(nullptr, "n", engine::Long);
    ASSERT_TRUE(c);
    // Blanks at both ends are cut off and the tab inside stays: "  a\tbc " becomes "a\tbc". The
    // field is a Long, yet the dialog passes the text on without checking that it is a number.
    EXPECT_EQ(c->text, "a\tbc");
    EXPECT_EQ(c->op, query::AtLeast);
    EXPECT_EQ(c->range, query::WholeTable);

    test::whenModal<QueryDialog>([](QueryDialog* d) {
        child<QLineEdit>(d, "Text1")->setText("x");
        child<QPushButton>(d, "Command2")->click();
    });
    // Cancelling gives an empty result even though a text had been entered.
    EXPECT_FALSE(QueryDialog::ask(nullptr, "n", engine::Long));
}

class QueryAndStatisticsWindows : public test::MainWindowFixture {
protected:
    RecordBrowserWindow* openBrowser() {
        test::TableSpec cases{
            "病例",
            {{"编号", engine::Text, 10}, {"年龄", engine::Long, 4}},
            {{QString("1"), qint64(30)}, {QString("2"), qint64(5)}, {QString("3"), qint64(12)}}};
        const QString path = test::makeDatabase(dir.file("研究.mdb"), {cases});
        start(path);
        showAndActivate();
        return window->browseTable("病例",
                                   window->session().currentDatabase()->tableDefPosition(u"病例"));
    }

    // A press on a cell of the column, as the user makes before a command.
    static void pressColumn(RecordBrowserWindow* f, int col) {
        // The press is recorded twice, as the grid's current cell and as the browser's pressed
        // cell, and both are set so that they agree.
        f->browser().grid.setRow(1);
        f->browser().grid.setCol(col);
        f->browser().pressedRow = 1;
        f->browser().pressedCol = col;
    }

    // Must be called before the action is triggered, because the trigger does not return while the
    // dialog is open. The label check ties it to the age column.
    static void queryFor(const char* text, const char* option) {
        test::whenModal<QueryDialog>([text, option](QueryDialog* d) {
            EXPECT_EQ(child<QLabel>(d, "Label1")->text(), "年龄：");
            child<QLineEdit>(d, "Text1")->setText(QString::fromUtf8(text));
            child<QRadioButton>(d, option)->setChecked(true);
            child<QPushButton>(d, "Command1")->click();
        });
    }
};

TEST_F(QueryAndStatisticsWindows, QueryCommandNarrowsAndAnEmptyGridListsAllAgain) {
    RecordBrowserWindow* f = openBrowser();
    ASSERT_NE(f, nullptr);
    const Grid& g = f->browser().grid;
    pressColumn(f, 2);
    queryFor("12", "Option2");
    action(f, "idm_Query")->trigger();
    // For a number field Option2 means "at least", so 30 and 12 stay and 5 drops out.
    EXPECT_EQ(test::columnTexts(g, 2), QStringList({"30", "12"}));
    EXPECT_TRUE(f->browser().grid.isVisible());

    queryFor("99", "Option1");
    action(f, "idm_Query")->trigger();
    // No age equals 99, which leaves just the header row. This empty state is what makes the next
    // command list all records again.
    EXPECT_EQ(g.rows(), 1);
    // No dialog now: the records come back at once.
    action(f, "idm_Query")->trigger();
    EXPECT_EQ(test::columnTexts(g, 2), QStringList({"30", "5", "12"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // After a press on the sequence-number column the command does nothing.
    pressColumn(f, 0);
    action(f, "idm_Query")->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(g.rows(), 4);
}

TEST_F(QueryAndStatisticsWindows, StatisticsWindowComputesForItsBrowserWhileItIsOpen) {
    RecordBrowserWindow* f = openBrowser();
    ASSERT_NE(f, nullptr);
    pressColumn(f, 2);
    action(f, "idm_tjValues")->trigger();
    StatisticsWindow* s = window->statisticsWindow();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_FALSE(s->isModal());
    EXPECT_EQ(s->parentWidget(), window.get());
    EXPECT_EQ(s->browserWindow(), f);
    EXPECT_EQ(s->windowTitle(), "字段 年龄 参数统计结果");
    auto label = [s](int i) {
        return child<QLabel>(s, QString("Label%1").arg(i).toLatin1())->text();
    };
    EXPECT_EQ(label(1), "5");
    EXPECT_EQ(label(2), "30");
    // (30 + 5 + 12) / 3 = 47 / 3, written with 15 significant digits.
    EXPECT_EQ(label(3), "15.6666666666667");
    EXPECT_EQ(label(8), "3");
    // A figure whose box is not checked stays empty.
    EXPECT_EQ(label(4), "");

    // "计算[T]" with another box checked, over the rows the browser shows now.
    child<QCheckBox>(s, "Check6")->setChecked(true);
    child<QCheckBox>(s, "Check1")->setChecked(false);
    // A value changed as the record commands change one: in the document and the grid.
    RecordBrowser& b = f->browser();
    // The stored record counts fields from 0, while the grid has the sequence number in column 0.
    // Field 1 and grid column 2 are therefore the same cell, and both are changed from 12 to 13.
    b.setStoredCell(3, 1, CellValue::ofInteger(13));
    b.grid.setTextMatrix(3, 2, u"13");
    child<QPushButton>(s, "Command1")->click();
    // The 13 shows that the figures come from the changed rows and not from those read when the
    // window opened.
    EXPECT_EQ(label(6), "13");
    EXPECT_EQ(label(1), "");

    // With one row shown the command does nothing: the figures stay.
    ASSERT_TRUE(query::runQuery(f->browser(), 1, "30", query::Equal, query::WholeTable).ok());
    child<QPushButton>(s, "Command1")->click();
    EXPECT_EQ(label(6), "13");

    // Once the browser has closed, "计算[T]" has nothing to compute.
    f->parentWidget()->close();
    // A posted deletion would otherwise wait for the event loop. Running it now destroys the
    // browser, after which the statistics window must no longer refer to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s->browserWindow(), nullptr);
    child<QPushButton>(s, "Command1")->click();
    EXPECT_EQ(label(6), "13");
    EXPECT_TRUE(s->isVisible());

    // Closing unloads it; the next one starts with the design-time boxes.
    child<QPushButton>(s, "Command2")->click();
    // Deletes the window at once, so s must not be used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->statisticsWindow(), nullptr);
}

} // namespace
