// The input form and the browser window on a table with checks.

#include "checks/checks.h"
#include "checks/ui/checkdialogs.h"
#include "engine/engine.h"
#include "grid/ui/gridview.h"
#include "records/ui/recordbrowserwindow.h"
#include "records/ui/recordinputdialog.h"
#include "support/checkedstudy.h"
#include "support/tempdir.h"
#include "ui/uifixture.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class ChecksWindowTest : public test::MainWindowFixture {
protected:
    // Sends the focus-out event directly, so a box is checked without moving the real focus.
    // sendEvent returns after the event is handled, so the message can be read on the next line.
    static void leave(QLineEdit* box) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(box, &out);
    }
    test::TempDir dir;
};

TEST_F(ChecksWindowTest, FormRefusesARangeKeepsWhatWasTypedAndConfirmsARule) {
    const QString path = test::makeCheckedStudy(dir.file(QStringLiteral("study.mdb")));
    RecordBrowserWindow* f = startBrowsing(path, test::CheckedTable);
    ASSERT_NE(f, nullptr);
    // One text for each of the eight boxes, with two failures: 700 is outside 20 to 300 for the
    // weight, and 80 over 90 breaks the blood pressure rule. The first blocks saving; the second
    // may be confirmed.
    const QStringList typed = {"A001", "700", "100", "1980-01-01", "2020-05-01", "男", "80", "90"};
    // Set at the end of the lambda. A failed ASSERT leaves only the lambda, so this also shows
    // whether its checks ran to the end.
    bool checked = false;
    test::whenModal<RecordInputDialog>([&](RecordInputDialog* form) {
        ASSERT_EQ(form->checkMessages().size(), 8);
        for (int i = 0; i < typed.size(); ++i)
            form->boxes()[i]->setText(typed[i]);
        // Leaving a box checks it; the failed check shows beside the box.
        leave(form->boxes()[1]);
        EXPECT_EQ(form->checkMessages()[1]->text(), QStringLiteral("体重必须在 20 与 300 之间"));
        // The message starts to the right of the box's edge, so it does not cover what was typed.
        EXPECT_LT(form->boxes()[1]->geometry().right(), form->checkMessages()[1]->x());
        leave(form->boxes()[5]);
        // A value that passes leaves its message empty.
        EXPECT_EQ(form->checkMessages()[5]->text(), QString());
        // Saving is refused while the range fails, with everything typed kept.
        auto* confirm = form->findChild<QPushButton*>(QStringLiteral("Command1"));
        confirm->click();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->texts(), typed);
        // The focus goes to the weight box, although the blood pressure rule fails too.
        EXPECT_EQ(form->focusWidget(), form->boxes()[1]);
        // The rule alone could be confirmed, but the button is not offered while a range fails as
        // well.
        EXPECT_FALSE(form->confirmAnywayButton()->isVisible());
        // The weight mended, only the confirmable rule fails: the form offers
        // to save anyway.
        form->boxes()[1]->setText(QStringLiteral("60"));
        confirm->click();
        EXPECT_TRUE(form->isVisible());
        // The next attempt clears the message of the mended box and leaves the one of the rule,
        // which stands beside box 6, the first of the two pressures.
        EXPECT_EQ(form->checkMessages()[1]->text(), QString());
        EXPECT_EQ(form->checkMessages()[6]->text(), QStringLiteral("收缩压应高于舒张压"));
        ASSERT_TRUE(form->confirmAnywayButton()->isVisible());
        EXPECT_EQ(form->confirmAnywayButton()->text(), QStringLiteral("确认后仍然保存"));
        form->confirmAnywayButton()->click();
        EXPECT_FALSE(form->isVisible());
        checked = true;
    });
    action(f, "idm_AddRecord")->trigger();
    EXPECT_TRUE(checked);
    // Refused with every reason; the confirmable rule then asked nothing more.
    EXPECT_EQ(prompt.texts(),
              QStringList{QStringLiteral("体重必须在 20 与 300 之间\n收缩压应高于舒张压")});
    EXPECT_EQ(f->browser().grid.textMatrix(1, 1), QStringLiteral("A001"));
    // Opened a second time to show that the confirmation is stored in the database file and not
    // just held by the form.
    auto db = engine::Workspace().openDatabase(path);
    const QList<RuleConfirmation> confirmed = loadConfirmations(*db, test::CheckedTable);
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed[0].rule, QStringLiteral("血压"));
}

TEST_F(ChecksWindowTest, DataCheckListsViolationsAndJumpsToTheRecord) {
    const QString path = test::makeCheckedStudy(dir.file(QStringLiteral("study.mdb")));
    {
        // Records entered before the checks: stored as they are.
        auto db = engine::Workspace().openDatabase(path);
        // The checks are kept aside, replaced by none for the inserts and put back afterwards, so
        // that record 25 with its weight of 700 gets into the table.
        const TableChecks checks = loadChecks(*db, test::CheckedTable);
        saveChecks(*db, test::CheckedTable, {});
        // The number is padded to three digits, so i = 25 gives "A025", the key the dialog has to
        // list.
        for (int i = 1; i <= 30; ++i)
            db->insertRow(test::CheckedTable,
                          {QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0')),
                           i == 25 ? 700.0 : 60.0, qint64(100), QStringLiteral("1980-01-01"),
                           QStringLiteral("2020-05-01"), QStringLiteral("男"), qint64(120),
                           qint64(80)});
        saveChecks(*db, test::CheckedTable, checks);
    }
    RecordBrowserWindow* f = startBrowsing(path, test::CheckedTable);
    ASSERT_NE(f, nullptr);
    bool checked = false;
    test::whenModal<ViolationsDialog>([&](ViolationsDialog* d) {
        // One of the 30 records breaks a check; the others, with 60 and 120 over 80, pass.
        ASSERT_EQ(d->table()->rowCount(), 1);
        EXPECT_EQ(d->table()->item(0, 0)->text(), QStringLiteral("A025"));
        EXPECT_EQ(d->table()->item(0, 3)->text(), QStringLiteral("体重必须在 20 与 300 之间"));
        d->findChild<QPushButton*>(QStringLiteral("JumpButton"))->click();
        // The jump takes effect while the dialog is still open. Record 25 is grid row 25, as the
        // header is row 0.
        EXPECT_EQ(f->browser().grid.row(), 25);
        d->accept();
        checked = true;
    });
    action(f, "idm_CheckData")->trigger();
    EXPECT_TRUE(checked);
}

} // namespace
