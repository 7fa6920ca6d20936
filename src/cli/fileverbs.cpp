// The verbs of the linked-file commands that work on a browser's grid.

#include "cli/browsing.h"
#include "cli/context.h"
#include "cli/gridprint.h"
#include "cli/verbs.h"
#include "files/documentsearch.h"
#include "records/tableview.h"

namespace morvane::cli {

namespace {

// The arguments are DB, TABLE, FIELD and WORD. The view is opened and the column chosen before the
// search, which then narrows the same grid that is printed at the end.
int searchDocs(Context& c) {
    c.expect(4, 4, {u"--query", u"--within"});
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    const auto menu = pressColumn(c, *browser);
    if (!menu)
        return 1;
    // With no record row shown there is nothing to search.
    if (browser->grid.rows() > 1 && !menu->search) {
        c.prompt().inform(titles::Notice,
                          QStringLiteral("%1 不是文件字段，不能检索。").arg(c.args()[2]));
        return 1;
    }
    // A false return is treated as a wrongly used command, not as an empty result: the grid is not
    // printed and the usage error leaves the verb.
    if (!searchDocuments(*browser, c.args()[3], c.prompt()))
        throw UsageError();
    printGrid(browser->grid, stdout);
    return 0;
}

// The check works on the browser's own grid, so printing has to follow it to show the counts it
// leaves there. Status 0 means that the check ran; files that disagree are told by the printed
// rows, not by the exit status.
int checkFiles(Context& c) {
    c.expect(2, 2, {u"--query", u"--within"});
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    checkFileFields(*browser, c.prompt());
    printGrid(browser->grid, stdout);
    return 0;
}

} // namespace

QList<Verb> fileVerbs() {
    return {
        {QStringLiteral("search-docs"),
         "  search-docs DB TABLE FIELD WORD [--query|--within FIELD OP TEXT]...\n"
         "                                   keep the shown records whose DOC files hold WORD\n",
         searchDocs},
        {QStringLiteral("check-files"),
         "  check-files DB TABLE [--query|--within FIELD OP TEXT]...\n"
         "                                   show the true file counts where a file field\n"
         "                                   disagrees with the linked-file folder\n",
         checkFiles},
    };
}

} // namespace morvane::cli
