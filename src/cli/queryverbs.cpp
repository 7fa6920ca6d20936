// The verbs of the statistics window.

#include "cli/browsing.h"
#include "cli/context.h"
#include "cli/verbs.h"
#include "records/browser.h"
#include "stats/columnstatistics.h"

namespace morvane::cli {

namespace {

int stats(Context& c) {
    c.expect(3, 3, {u"--query", u"--within"});
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    const auto menu = pressColumn(c, *browser);
    if (!menu)
        return 1;
    // The window does nothing here; a script must not take that for figures.
    if (browser->grid.rows() < 3) {
        c.prompt().inform(titles::Notice, QStringLiteral("显示的记录少于两条，不能统计。"));
        return 1;
    }
    // The browser offers no statistics of the key field, whatever its type.
    if (browser->pressedCol == 1) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("%1 是关键字段（记录的标识），记录窗口不统计关键字段。")
                              .arg(c.args()[2]));
        return 1;
    }
    if (!menu->statistics) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("%1 不是数值字段，不能统计。").arg(c.args()[2]));
        return 1;
    }
    stats::FigureChoice all;
    all.fill(true);
    const auto figures = stats::columnStatistics(*browser, browser->pressedCol, all);
    for (int f = 0; f < stats::FigureCount; ++f)
        printLine(stdout, stats::figureCaption(f) + u'\t' + figures->texts[std::size_t(f)]);
    printLine(stdout,
              stats::MissingCaption + u'\t' + QString::number(qulonglong(figures->missing)));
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
