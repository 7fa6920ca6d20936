// A large table fills in steps: the window answers at once and the commands
// that need every row wait for the end.

#include "app/session.h"
#include "grid/ui/gridview.h"
#include "records/ui/recordbrowserwindow.h"
#include "support/sqlitefile.h"
#include "support/testdatabase.h"
#include "ui/uifixture.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>

using namespace morvane;

namespace {

constexpr int Records = 200000;

class LargeFill : public test::MainWindowFixture {
protected:
    // 大表: far more records than one step of the fill reads.
    void SetUp() override {
        path = test::makeDatabase(
            dir.file("大.mdb"),
            {{"大表",
              {{"编号", engine::Text, 10}, {"值", engine::Double, 8}, {"备注", engine::Text, 50}},
              {}}});
        test::SqliteFile file(path);
        ASSERT_EQ(file.exec(QStringLiteral(
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                "WHERE i < %1) INSERT INTO \"大表\" SELECT 'K' || i, i * 0.5, "
                                "'第' || i || '条' FROM n")
                                .arg(Records)),
                  SQLITE_OK)
            << file.error();
        CatalogueWindow& c = openCatalogue(path);
        const int row = rowOf(c, "大表");
        ASSERT_GT(row, 0);
        browser = window->browseTable(QStringLiteral("大表"),
                                      c.grid().textMatrix(row, catalogue::Position).toInt());
        ASSERT_NE(browser, nullptr);
    }

    QAction* dataMenu() const {
        return browser->menuBar()->findChild<QMenu*>("idm_DataProcess")->menuAction();
    }

    QString path;
    QPointer<RecordBrowserWindow> browser;
};

TEST_F(LargeFill, ShowsTheFirstRowsAtOnceAndTheRestWithoutBlocking) {
    // The window is there with its first rows while the fill goes on.
    ASSERT_TRUE(browser->isFilling());
    const Grid& grid = browser->browser().grid;
    EXPECT_GT(grid.rows(), 30);
    EXPECT_LT(grid.rows(), Records + 1);
    EXPECT_EQ(grid.textMatrix(1, 1), "K1");
    EXPECT_FALSE(dataMenu()->isEnabled());
    EXPECT_TRUE(browser->statusBar()->isVisible());
    EXPECT_TRUE(browser->findChild<QLabel*>("fillProgress")->text().startsWith("正在读取数据记录"));
    // A header press waits for the end of the fill.
    EXPECT_FALSE(browser->browser().headerClick(2));

    QSignalSpy finished(browser.data(), &RecordBrowserWindow::fillFinished);
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_EQ(grid.rows(), Records + 1);
    EXPECT_EQ(grid.textMatrix(Records, 1), QString("K%1").arg(Records));
    EXPECT_EQ(grid.textMatrix(Records, 0), QString::number(Records));
    EXPECT_EQ(browser->view()->model()->rowCount(), Records);
    EXPECT_TRUE(dataMenu()->isEnabled());
    EXPECT_FALSE(browser->statusBar()->isVisible());
    EXPECT_TRUE(browser->browser().headerClick(2));
}

TEST_F(LargeFill, ClosingDuringTheFillLeavesNothingBehind) {
    ASSERT_TRUE(browser->isFilling());
    browser->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(50);
    EXPECT_TRUE(browser.isNull());
    EXPECT_TRUE(window->mdiArea()->subWindowList().isEmpty());
    EXPECT_FALSE(window->session().openTables().isTableOpen("大表"));
    // No read is left open on the file: another program can write and take
    // every change into the database file itself.
    test::SqliteFile other(path);
    EXPECT_EQ(other.exec("UPDATE \"大表\" SET \"备注\" = 'x' WHERE \"编号\" = 'K1'"), SQLITE_OK);
    EXPECT_EQ(other.scalar("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
}

} // namespace
