// The record browser's commands of data checks and double entry.

#include "app/session.h"
#include "checks/datacheck.h"
#include "checks/doubleentry.h"
#include "checks/ui/checkdialogs.h"
#include "common/prompt.h"
#include "engine/engine.h"
#include "grid/ui/gridview.h"
#include "records/recordcommands.h"
#include "records/ui/recordbrowserwindow.h"
#include "records/ui/recordinputdialog.h"
#include "ui/lineinputdialog.h"
#include "ui/waitcursor.h"

#include <QAction>
#include <QMenu>

namespace morvane {

// The entries go straight into the data menu, with no enabling rules of their own; greying the
// whole menu during a fill covers them too.
void RecordBrowserWindow::addCheckCommands(QMenu* data) {
    data->addSeparator();
    const struct {
        const char* name;
        const char16_t* caption;
        void (RecordBrowserWindow::*run)();
    } commands[] = {
        {"idm_CheckData", u"检查数据", &RecordBrowserWindow::checkData},
        {"idm_SecondEntry", u"二次录入", &RecordBrowserWindow::enterSecondEntry},
        {"idm_CompareSecondEntry", u"核对二次录入", &RecordBrowserWindow::compareSecondEntry},
    };
    for (const auto& c : commands) {
        QAction* a = data->addAction(QString::fromUtf16(c.caption));
        a->setObjectName(QString::fromLatin1(c.name));
        connect(a, &QAction::triggered, this, c.run);
    }
}

void RecordBrowserWindow::showRow(int row) {
    Grid& grid = browser_.grid;
    // Row 0 is the header, so 1 is the first record; a number from a dialog that no longer fits
    // the grid is ignored.
    if (row < 1 || row >= grid.rows())
        return;
    grid.setRow(row);
    grid.setCol(1);
    grid.setRowSel(row);
    grid.setColSel(grid.cols() - 1);
    // Rows from the top one to 10 below it are left in place: with row 20 on top, 30 stays and 31
    // becomes the new top.
    if (row < grid.topRow() || row > grid.topRow() + 10)
        grid.setTopRow(row);
    view_->scrollTo(view_->gridModel()->index(view_->gridModel()->modelRow(row), 0));
}

void RecordBrowserWindow::checkData() {
    if (isFilling())
        return;
    QList<Violation> found;
    try {
        // Declared inside the try, so the hourglass is gone before the error message or the dialog
        // appears.
        WaitCursor wait;
        found = checkShownRecords(browser_);
    } catch (const engine::Error& e) {
        prompt_.inform(titles::Notice, e.message());
        return;
    }
    ViolationsDialog dialog(
        found, [this](int row) { showRow(row); }, this);
    dialog.exec();
}

void RecordBrowserWindow::enterSecondEntry() {
    engine::Database* db = browser_.database();
    if (!db)
        return;
    const auto table = openSecondEntryTable(*db, browser_.table, prompt_);
    if (!table)
        return;
    // The second entry never sees the first: its form starts empty and the
    // second-entry table is not shown.
    RecordBrowser second(db);
    if (const Result<> opened = second.openTable(db->tableDefPosition(*table), prompt_); !opened) {
        prompt_.inform(titles::Notice, opened.error());
        return;
    }
    second.showAllRecords();
    // Works on a copy of the request, so that only the caption differs; it names the browser's own
    // table, not the second-entry table.
    auto form = [this](const RecordFormRequest& r) {
        RecordFormRequest request = r;
        request.caption = QStringLiteral("二次录入 - ") + browser_.table;
        return askRecord(request);
    };
    // Each record added brings up the form for the next one; any result other than Done ends the
    // entry.
    while (morvane::addRecord(second, form, prompt_) == RecordCommandResult::Done) {
    }
    session_.tableListEdited();
}

void RecordBrowserWindow::compareSecondEntry() {
    engine::Database* db = browser_.database();
    if (!db || isFilling())
        return;
    std::optional<DoubleEntryComparison> comparison;
    {
        // The block ends the hourglass before the dialog opens.
        WaitCursor wait;
        comparison = compareDoubleEntry(*db, browser_.table, prompt_);
    }
    if (!comparison)
        return;
    DoubleEntryDialog dialog(
        *comparison,
        [this](const EntryDifference& d, const QString& text) {
            // Anything but Done comes back to the dialog as false.
            return resolveDifference(browser_, d.key, d.field, text, prompt_) ==
                   RecordCommandResult::Done;
        },
        [this](const EntryDifference& d) {
            // The first entry's value is offered as the starting text. The three-argument arg()
            // replaces all places in one pass, so a %2 inside a key is not replaced in its turn.
            return LineInputDialog::ask(this, QStringLiteral("输入正确值"),
                                        QStringLiteral("%1 = %2 的 %3：")
                                            .arg(browser_.grid.textMatrix(0, 1), d.key, d.field),
                                        d.first);
        },
        this);
    dialog.exec();
}

} // namespace morvane
