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

bool applySort(Context& c, TableView& view, const Option& option) {
    const int col = c.columnOf(view.grid, option.values[0]);
    if (col < 0)
        return false;
    // A press on the header makes its cell current first.
    view.pressedRow = 0;
    view.pressedCol = col;
    view.headerClick(col);
    return true;
}

bool applyHide(Context& c, TableView& view, const Option& option) {
    const int col = c.columnOf(view.grid, option.values[0]);
    if (col < 0)
        return false;
    QList<bool> shown;
    for (const ShownColumn& s : shownColumns(view.grid))
        shown << s.shown;
    shown[col] = false;
    applyShownColumns(view.grid, shown);
    return true;
}

} // namespace

bool applyQueryOption(Context& c, TableView& view, const Option& option) {
    // "查询 记录" on a grid without record rows lists every record again and
    // asks for nothing; the next query asks.
    if (view.grid.rows() <= 1) {
        view.showAllRecords();
        return true;
    }
    const int col = c.fieldColumnOf(view.grid, option.values[0]);
    if (col < 0)
        return false;
    const int field = col - 1;
    if (field < 0 || field >= view.fields.size()) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("%1 不是字段，不能查询。").arg(option.values[0]));
        return false;
    }
    const int op = queryOperator(view.fields[field].type, option.values[1]);
    // The condition dialog takes the text without its leading and trailing
    // spaces and refuses a blank one.
    const QString text = query::conditionText(option.values[2]);
    if (op < 0 || text.isEmpty())
        throw UsageError();
    const Result<int> found = query::runQuery(
        view, field, text, op, option.name == u"--within" ? query::ShownRows : query::WholeTable);
    if (!found) {
        // A partial list is not printed as the query's result.
        c.prompt().inform(titles::Notice, found.error());
        return false;
    }
    return true;
}

std::optional<TableView::MenuState> pressColumn(Context& c, TableView& view) {
    const int col = c.fieldColumnOf(view.grid, c.args()[2]);
    if (col < 0)
        return std::nullopt;
    view.grid.setRow(1);
    view.grid.setCol(col);
    view.pressedRow = view.grid.row();
    view.pressedCol = col;
    return view.menuState({});
}

std::unique_ptr<TableView> browseTable(Context& c) {
    const auto table = c.openTable();
    if (!table)
        return nullptr;
    auto view = std::make_unique<TableView>(c.db(), &c.openTables());
    if (const Result<> opened = view->openTable(table->position, c.prompt()); !opened) {
        c.prompt().inform(titles::Notice, opened.error());
        return nullptr;
    }
    if (view->showAllRecords() < 0) {
        c.prompt().inform(
            titles::Notice,
            QStringLiteral("读取数据表 %1 时出错：%2").arg(c.args()[1], view->readError()));
        return nullptr;
    }
    for (const Option& o : c.invocation().options) {
        bool applied = true;
        if (o.name == u"--query" || o.name == u"--within")
            applied = applyQueryOption(c, *view, o);
        else if (o.name == u"--sort")
            applied = applySort(c, *view, o);
        else if (o.name == u"--hide")
            applied = applyHide(c, *view, o);
        if (!applied)
            return nullptr;
    }
    return view;
}

std::optional<bool> printTableStreamed(Context& c, std::FILE* out) {
    for (const Option& o : c.invocation().options)
        if (o.name != u"--hide")
            return std::nullopt;
    const auto table = c.openTable();
    if (!table)
        return false;
    // A document of its own: it holds one batch at a time.
    TableView view(c.db());
    if (const Result<> opened = view.openTable(table->position, c.prompt()); !opened) {
        c.prompt().inform(titles::Notice, opened.error());
        return false;
    }
    view.beginFill();
    for (const Option& o : c.invocation().options)
        if (!applyHide(c, view, o))
            return false;
    GridPrinter printer(view.grid, out);
    printer.printRows(0, view.grid.fixedRows());
    // Batches of a few thousand records: the table's memory stays that of
    // one batch, and each batch is long enough to cost nothing to start.
    constexpr int Batch = 4096;
    const bool whole = view.streamRecords(
        Batch, [&](qint64 before) { printer.printRecords(view.document(), before + 1); });
    if (!whole)
        c.prompt().inform(
            titles::Notice,
            QStringLiteral("读取数据表 %1 时出错：%2").arg(c.args()[1], view.readError()));
    return whole;
}

std::unique_ptr<TableView> browseSecondEntry(Context& c) {
    const auto table = c.openTable();
    if (!table)
        return nullptr;
    const auto second = openSecondEntryTable(*c.db(), table->name, c.prompt());
    if (!second)
        return nullptr;
    auto view = std::make_unique<TableView>(c.db(), &c.openTables());
    if (const Result<> opened = view->openTable(c.db()->tableDefPosition(*second), c.prompt());
        !opened) {
        c.prompt().inform(titles::Notice, opened.error());
        return nullptr;
    }
    if (view->showAllRecords() < 0) {
        c.prompt().inform(
            titles::Notice,
            QStringLiteral("读取数据表 %1 时出错：%2").arg(*second, view->readError()));
        return nullptr;
    }
    return view;
}

} // namespace morvane::cli
