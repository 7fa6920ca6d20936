// The verbs of records: what the record browser does.

#include "cli/context.h"
#include "cli/gridprint.h"
#include "cli/verbs.h"
#include "records/browser.h"
#include "records/displayedfields.h"

namespace morvane::cli {

namespace {

int show(Context& c) {
    c.expect(2, 2, {u"--sort", u"--hide"});
    const auto table = c.openTable();
    if (!table)
        return 1;
    RecordBrowser browser(c.db());
    if (browser.openTable(table->position, c.prompt()) <= 0) {
        c.prompt().inform(titles::Notice, QStringLiteral("不能打开数据表 %1。").arg(c.args()[1]));
        return 1;
    }
    if (browser.showAllRecords() < 0) {
        c.prompt().inform(
            titles::Notice,
            QStringLiteral("读取数据表 %1 时出错：%2").arg(c.args()[1], browser.readError()));
        return 1;
    }
    for (const Option& o : c.invocation().options) {
        const int col = c.columnOf(browser.grid, o.values[0]);
        if (col < 0)
            return 1;
        if (o.name == u"--sort") {
            // A press on the header makes its cell current first.
            browser.pressedRow = 0;
            browser.pressedCol = col;
            browser.headerClick(col);
        } else {
            QList<bool> shown;
            for (const ShownColumn& s : shownColumns(browser.grid))
                shown << s.shown;
            shown[col] = false;
            applyShownColumns(browser.grid, shown);
        }
    }
    printGrid(browser.grid, stdout);
    return 0;
}

} // namespace

QList<Verb> recordVerbs() {
    return {
        {QStringLiteral("show"),
         "  show DB TABLE [--sort COLUMN]... [--hide COLUMN]...\n"
         "                                   print the records as the browser shows them\n",
         show},
    };
}

} // namespace morvane::cli
