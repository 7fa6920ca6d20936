// The verbs of records: what the record browser does.

#include "cli/browsing.h"
#include "cli/context.h"
#include "cli/gridprint.h"
#include "cli/verbs.h"
#include "records/browser.h"

namespace morvane::cli {

namespace {

int show(Context& c) {
    c.expect(2, 2, {u"--query", u"--within", u"--sort", u"--hide"});
    const auto browser = browseTable(c);
    if (!browser)
        return 1;
    printGrid(browser->grid, stdout);
    return 0;
}

} // namespace

QList<Verb> recordVerbs() {
    return {
        {QStringLiteral("show"),
         "  show DB TABLE [--query|--within FIELD OP TEXT]... [--sort COLUMN]... [--hide "
         "COLUMN]...\n"
         "                                   print the records as the browser shows them\n",
         show},
    };
}

} // namespace morvane::cli
