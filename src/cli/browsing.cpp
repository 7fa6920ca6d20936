#include "cli/browsing.h"

#include "cli/context.h"
#include "records/browser.h"
#include "records/displayedfields.h"

namespace morvane::cli {

namespace {

bool applySort(Context& c, RecordBrowser& browser, const Option& option) {
    const int col = c.columnOf(browser.grid, option.values[0]);
    if (col < 0)
        return false;
    // A press on the header makes its cell current first.
    browser.pressedRow = 0;
    browser.pressedCol = col;
    browser.headerClick(col);
    return true;
}

bool applyHide(Context& c, RecordBrowser& browser, const Option& option) {
    const int col = c.columnOf(browser.grid, option.values[0]);
    if (col < 0)
        return false;
    QList<bool> shown;
    for (const ShownColumn& s : shownColumns(browser.grid))
        shown << s.shown;
    shown[col] = false;
    applyShownColumns(browser.grid, shown);
    return true;
}

} // namespace

bool applyQueryOption(Context& c, RecordBrowser&, const Option& option) {
    c.prompt().inform(titles::Notice, QStringLiteral("%1 还不能使用。").arg(option.name));
    return false;
}

std::unique_ptr<RecordBrowser> browseTable(Context& c) {
    const auto table = c.openTable();
    if (!table)
        return nullptr;
    auto browser = std::make_unique<RecordBrowser>(c.db());
    if (browser->openTable(table->position, c.prompt()) <= 0) {
        c.prompt().inform(titles::Notice, QStringLiteral("不能打开数据表 %1。").arg(c.args()[1]));
        return nullptr;
    }
    if (browser->showAllRecords() < 0) {
        c.prompt().inform(
            titles::Notice,
            QStringLiteral("读取数据表 %1 时出错：%2").arg(c.args()[1], browser->readError()));
        return nullptr;
    }
    for (const Option& o : c.invocation().options) {
        bool applied = true;
        if (o.name == u"--query" || o.name == u"--within")
            applied = applyQueryOption(c, *browser, o);
        else if (o.name == u"--sort")
            applied = applySort(c, *browser, o);
        else if (o.name == u"--hide")
            applied = applyHide(c, *browser, o);
        if (!applied)
            return nullptr;
    }
    return browser;
}

} // namespace morvane::cli
