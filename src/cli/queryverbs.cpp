// The verbs of the statistics window.

#include "cli/browsing.h"
#include "cli/context.h"
#include "cli/verbs.h"
#include "engine/engine.h"
#include "records/tableview.h"
#include "stats/columnstatistics.h"

namespace morvane::cli {

namespace {

// The checks of the pop-up menu before it offers the statistics of a column
// of a grid of rows records, in its order; false after a message.
bool offersStatistics(Context& c, const TableView& browser, int col, qint64 rows) {
    // The window does nothing here; a script must not take that for figures.
    if (rows < 2) {
        c.prompt().inform(titles::Notice, QStringLiteral("显示的记录少于两条，不能统计。"));
        return false;
    }
    // The browser offers no statistics of the key field, whatever its type.
    if (col == 1) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("%1 是关键字段（记录的标识），记录窗口不统计关键字段。")
                              .arg(c.args()[2]));
        return false;
    }
    if (col < 2 || !browser.isNumericField(col - 1)) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("%1 不是数值字段，不能统计。").arg(c.args()[2]));
        return false;
    }
    return true;
}

void printFigures(const std::optional<stats::ColumnStatistics>& figures) {
    for (int f = 0; f < stats::FigureCount; ++f)
        printLine(stdout, stats::figureCaption(f) + u'\t' + figures->texts[std::size_t(f)]);
    printLine(stdout,
              stats::MissingCaption + u'\t' + QString::number(qulonglong(figures->missing)));
}

// Without a query the shown rows are every record in the table's order: the
// figures need only the one field, read without the others.
int statsOfEveryRecord(Context& c) {
    const auto table = c.openTable();
    if (!table)
        return 1;
    TableView browser(c.db());
    if (const Result<> opened = browser.openTable(table->position, c.prompt()); !opened) {
        c.prompt().inform(titles::Notice, opened.error());
        return 1;
    }
    browser.beginFill();
    QString readError = browser.readError();
    const int col = readError.isEmpty() ? c.fieldColumnOf(browser.grid, c.args()[2]) : 0;
    if (col < 0)
        return 1;
    CellColumns values;
    values.columns.resize(1);
    values.fields = {std::max(col - 1, 0)};
    try {
        if (readError.isEmpty() && !browser.records->eof())
            browser.records->appendRecords(values, -1);
    } catch (const engine::Error& e) {
        readError = e.message();
    }
    if (!readError.isEmpty()) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("读取数据表 %1 时出错：%2").arg(c.args()[1], readError));
        return 1;
    }
    if (!offersStatistics(c, browser, col, qint64(values.rows)))
        return 1;
    stats::FigureChoice all;
    all.fill(true);
    printFigures(stats::columnStatistics(values.columns[0], browser.grid.textMatrix(0, col), all));
    return 0;
}

int stats(Context& c) {
    c.expect(3, 3, {u"--query", u"--within"});
    if (c.invocation().options.isEmpty())
        return statsOfEveryRecord(c);
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    if (!pressColumn(c, *browser))
        return 1;
    if (!offersStatistics(c, *browser, browser->pressedCol, browser->grid.rows() - 1))
        return 1;
    stats::FigureChoice all;
    all.fill(true);
    printFigures(stats::columnStatistics(*browser, browser->pressedCol, all));
    return 0;
}

} // namespace

QList<Verb> queryVerbs() {
    return {
        {QStringLiteral("stats"),
         "  stats DB TABLE FIELD [--query|--within FIELD OP TEXT]...\n"
         "                                   print the nine figures of a column's shown rows\n"
         "  (--query and --within: OP is =, >= or <=; for Text and Memo fields =, contains,\n"
         "   =case or contains-case)\n",
         stats},
    };
}

} // namespace morvane::cli
