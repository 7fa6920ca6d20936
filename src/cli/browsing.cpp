#include "cli/browsing.h"

#include "checks/doubleentry.h"
#include "cli/context.h"
#include "cli/gridprint.h"
#include "query/recordquery.h"
#include "records/displayedfields.h"
#include "records/tableview.h"

namespace morvane::cli {

namespace {

// The code of an OP of --query: "=", ">=", "<=" for fields other than Text and
// Memo; "=", "contains", "=case", "contains-case" for those. -1 for any other.
int queryOperator(int fieldType, const QString& op) {
    static const struct {
        const char16_t* name;
        bool text;
        int option;
        bool caseSensitive;
    } names[] = {
        {u"=", false, 0, false},           {u">=", false, 1, false},
        {u"<=", false, 2, false},          {u"=", true, 0, false},
        {u"contains", true, 1, false},     {u"=case", true, 0, true},
        {u"contains-case", true, 1, true},
    };
    const bool text = query::hasTextComparisons(fieldType);
    for (const auto& n : names)
        if (n.text == text && op == n.name)
            return query::operatorCode(fieldType, n.option, n.caseSensitive);
    return -1;
}

bool applySort(Context& c, TableView& browser, const Option& option) {
    const int col = c.columnOf(browser.grid, option.values[0]);
    if (col < 0)
        return false;
    // A press on the header makes its cell current first.
    browser.pressedRow = 0;
    browser.pressedCol = col;
    browser.headerClick(col);
    return true;
}

bool applyHide(Context& c, TableView& browser, const Option& option) {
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

bool applyQueryOption(Context& c, TableView& browser, const Option& option) {
    // "查询 记录" on a grid without record rows lists every record again and
    // asks for nothing; the next query asks.
    if (browser.grid.rows() <= 1) {
        browser.showAllRecords();
        return true;
    }
    const int col = c.fieldColumnOf(browser.grid, option.values[0]);
    if (col < 0)
        return false;
    const int field = col - 1;
    if (field < 0 || field >= browser.fields.size()) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("%1 不是字段，不能查询。").arg(option.values[0]));
        return false;
    }
    const int op = queryOperator(browser.fields[field].type, option.values[1]);
    // The condition dialog takes the text without its leading and trailing
    // spaces and refuses a blank one.
    const QString text = query::conditionText(option.values[2]);
    if (op < 0 || text.isEmpty())
        throw UsageError();
    const Result<int> found =
        query::runQuery(browser, field, text, op,
                        option.name == u"--within" ? query::ShownRows : query::WholeTable);
    if (!found) {
        // A partial list is not printed as the query's result.
        c.prompt().inform(titles::Notice, found.error());
        return false;
    }
    return true;
}

std::optional<TableView::MenuState> pressColumn(Context& c, TableView& browser) {
    const int col = c.fieldColumnOf(browser.grid, c.args()[2]);
    if (col < 0)
        return std::nullopt;
    browser.grid.setRow(1);
    browser.grid.setCol(col);
    browser.pressedRow = browser.grid.row();
    browser.pressedCol = col;
    return browser.menuState({});
}

std::unique_ptr<TableView> browseTable(Context& c) {
    const auto table = c.openTable();
    if (!table)
        return nullptr;
    auto browser = std::make_unique<TableView>(c.db(), &c.openTables());
    if (const Result<> opened = browser->openTable(table->position, c.prompt()); !opened) {
        c.prompt().inform(titles::Notice, opened.error());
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

std::optional<bool> printTableStreamed(Context& c, std::FILE* out) {
    for (const Option& o : c.invocation().options)
        if (o.name != u"--hide")
            return std::nullopt;
    const auto table = c.openTable();
    if (!table)
        return false;
    // A document of its own: it holds one batch at a time.
    TableView browser(c.db());
    if (const Result<> opened = browser.openTable(table->position, c.prompt()); !opened) {
        c.prompt().inform(titles::Notice, opened.error());
        return false;
    }
    browser.beginFill();
    for (const Option& o : c.invocation().options)
        if (!applyHide(c, browser, o))
            return false;
    GridPrinter printer(browser.grid, out);
    printer.printRows(0, browser.grid.fixedRows());
    // Batches of a few thousand records: the table's memory stays that of
    // one batch, and each batch is long enough to cost nothing to start.
    constexpr int Batch = 4096;
    const bool whole = browser.streamRecords(
        Batch, [&](qint64 before) { printer.printRecords(browser.document(), before + 1); });
    if (!whole)
        c.prompt().inform(
            titles::Notice,
            QStringLiteral("读取数据表 %1 时出错：%2").arg(c.args()[1], browser.readError()));
    return whole;
}

std::unique_ptr<TableView> browseSecondEntry(Context& c) {
    const auto table = c.openTable();
    if (!table)
        return nullptr;
    const auto second = openSecondEntryTable(*c.db(), table->name, c.prompt());
    if (!second)
        return nullptr;
    auto browser = std::make_unique<TableView>(c.db(), &c.openTables());
    if (const Result<> opened = browser->openTable(c.db()->tableDefPosition(*second), c.prompt());
        !opened) {
        c.prompt().inform(titles::Notice, opened.error());
        return nullptr;
    }
    if (browser->showAllRecords() < 0) {
        c.prompt().inform(
            titles::Notice,
            QStringLiteral("读取数据表 %1 时出错：%2").arg(*second, browser->readError()));
        return nullptr;
    }
    return browser;
}

} // namespace morvane::cli
