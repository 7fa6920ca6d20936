// The two windows of the history: a record's history from the browser and the
// backups window from the main menu, wired to the database that is open.

#include "app/session.h"
#include "history/backups.h"
#include "history/ui/backupsdialog.h"
#include "history/ui/historydialog.h"
#include "support/testdatabase.h"
#include "ui/uifixture.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Each test starts from a table with records A1 and A2, where A1 already has a history.
class HistoryWindowsTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        using namespace engine;
        test::makeDatabase(path,
                           {{QStringLiteral("p"),
                             {{QStringLiteral("ID"), Text, 10}, {QStringLiteral("name"), Text, 20}},
                             {{QStringLiteral("A1"), QStringLiteral("x")},
                              {QStringLiteral("A2"), QStringLiteral("y")}}}});
        auto db = Workspace().openDatabase(path);
        // The name of A1 goes from x to z and then to w, two changes whose order can be told
        // apart. A2 is left as it was added.
        for (const char* name : {"z", "w"})
            db->updateField(QStringLiteral("p"), QStringLiteral("name"), QString::fromUtf8(name),
                            QStringLiteral("ID"), QStringLiteral("A1"));
        db->close();
    }
    void TearDown() override {
        // The policy is set through a free function and not on the window, so what a test's
        // settings changed is put back here before the next test.
        setBackupPolicy({});
        MainWindowFixture::TearDown();
    }

    // Gives one text per column; a cell without an item counts as empty, so the indices used by
    // the caller stay valid.
    static QStringList row(const QTableWidget& table, int r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << (table.item(r, c) ? table.item(r, c)->text() : QString());
        return cells;
    }

    // Base classes are constructed before members, so the fixture's dir is ready when the path is
    // built from it.
    const QString path = dir.file(QStringLiteral("study.mdb"));
};

TEST_F(HistoryWindowsTest, RecordHistoryListsThePressedRecordsChangesNewestFirst) {
    RecordBrowserWindow* browser = startBrowsing(path, QStringLiteral("p"));
    ASSERT_NE(browser, nullptr);
    // The history command takes its record from the pressed row; row 0 is the header.
    browser->browser().pressedRow = 1; // A1
    QStringList actions, values;
    QString title;
    bool drawn = false;
    test::whenModal<RecordHistoryDialog>([&](RecordHistoryDialog* dialog) {
        title = dialog->windowTitle();
        const auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("historyTable"));
        // Without the table the loop is skipped, and the empty lists then fail the comparisons
        // below.
        for (int r = 0; table && r < table->rowCount(); ++r) {
            const QStringList cells = row(*table, r);
            // Cells 2 to 4 hold the kind of change, the record's key and the field; cells 5 and 6
            // hold the old and the new value.
            actions << cells[2] + u'|' + cells[3] + u'|' + cells[4];
            values << cells[5] + u'>' + cells[6];
        }
        drawn = !dialog->grab().isNull();
        dialog->reject();
    });
    action(browser, "idm_RecordHistory")->trigger();
    EXPECT_EQ(title, QStringLiteral("修改历史 -- p A1"));
    // Adding a record gives one entry per field with an empty old value, so ">A1" and ">x".
    // Together with the two updates that makes four entries, and none of A2.
    EXPECT_EQ(actions, QStringList({"修改|A1|name", "修改|A1|name", "添加|A1|ID", "添加|A1|name"}));
    EXPECT_EQ(values, QStringList({"z>w", "x>z", ">A1", ">x"}));
    EXPECT_TRUE(drawn);
}

TEST_F(HistoryWindowsTest, BackupsWindowListsNewestFirstAsksBeforeRestoringAndKeepsItsSettings) {
    start(path);
    showAndActivate();
    engine::Database* db = window->session().currentDatabase();
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(makeBackup(*db, backupreason::ByHand).done);
    // The number of backups before the window is used. The checks below compare with it to show
    // that a refused restore and a changed folder leave these files alone.
    const int made = int(listBackups(*db).size());
    ASSERT_GE(made, 2); // the one of opening, and ours

    QStringList times;
    // Starts as true, so the later check passes only if the lambda ran and found the button
    // disabled with no row selected yet.
    bool restoreEnabledBefore = true;
    const QString elsewhere = dir.file(QStringLiteral("elsewhere"));
    test::whenModal<BackupsDialog>([&](BackupsDialog* dialog) {
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("backupsTable"));
        auto* restore = dialog->findChild<QPushButton*>(QStringLiteral("restore"));
        for (int r = 0; table && r < table->rowCount(); ++r)
            times << table->item(r, 0)->text() + u'|' + table->item(r, 1)->text();
        restoreEnabledBefore = restore->isEnabled();
        EXPECT_FALSE(dialog->grab().isNull());
        // Restore asks first; the answer is no.
        table->selectRow(0);
        restore->click();
    });
    // The lambda above runs only during the trigger, so queuing the answer here is early enough
    // for the question that its click raises.
    prompt.answers = {false};
    action(window.get(), "idm_Backups")->trigger();
    // Of each entry, the first 19 characters are then compared as text, and equal ones are
    // allowed.
    ASSERT_EQ(times.size(), made);
    // Newest first: ours, made after the one of opening (maybe in the same second).
    for (int r = 1; r < times.size(); ++r)
        EXPECT_GE(times[r - 1].left(19), times[r].left(19));
    // Two backups of the same second can't be told apart by time, so the reasons at the end of the
    // entries show which came first.
    EXPECT_TRUE(times.first().endsWith(backupreason::ByHand)) << times.join(u' ').toStdString();
    EXPECT_TRUE(times.last().endsWith(backupreason::Opening)) << times.join(u' ').toStdString();
    EXPECT_FALSE(restoreEnabledBefore);
    ASSERT_FALSE(prompt.shown.isEmpty());
    EXPECT_TRUE(prompt.shown.last().question);
    EXPECT_TRUE(prompt.shown.last().text.startsWith(QStringLiteral("用备份 ")));
    EXPECT_EQ(int(listBackups(*db).size()), made); // nothing restored, nothing kept aside

    // The settings: a folder elsewhere and two kept, used from the next backup on.
    test::whenModal<BackupsDialog>([&](BackupsDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("backupFolder"))->setText(elsewhere);
        dialog->findChild<QSpinBox*>(QStringLiteral("backupCount"))->setValue(2);
        // The window comes back on the new folder; it is closed then.
        test::whenModal<BackupsDialog>([](BackupsDialog* again) { again->reject(); });
        // This click opens the window again and waits for it, so the inner whenModal has to be set
        // up before it.
        dialog->findChild<QPushButton*>(QStringLiteral("saveBackupSettings"))->click();
    });
    action(window.get(), "idm_Backups")->trigger();
    EXPECT_EQ(window->session().settings().backupFolder, elsewhere);
    EXPECT_EQ(window->session().settings().backupCount, 2);
    // Three backups with two to keep: the third must push out the first, which leaves two files in
    // the new folder.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(makeBackup(*db, backupreason::ByHand).done);
    EXPECT_EQ(QDir(elsewhere).entryList({QStringLiteral("study-*.mdb")}, QDir::Files).size(), 2);
    // The list now follows the new folder and no longer includes the backups made earlier.
    EXPECT_EQ(int(listBackups(*db).size()), 2);
    // Changing the folder neither moves nor thins out the backups in the former one: all of them
    // are still there.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("备份"))).entryList({QStringLiteral("*.mdb")}).size(),
              made);
}

} // namespace
