#pragma once

#include <memory>

namespace morvane {
class RecordBrowser;
}

namespace morvane::cli {

class Context;
struct Option;

// The record browser of the table named by the verb's first two arguments,
// opened and filled, with the grid options applied in the order given, like
// the same commands given one after another in one browser window: --query
// and --within, --sort and --hide. Options that are not grid options are left
// to the verb. Nothing, after a message, when any step fails.
std::unique_ptr<RecordBrowser> browseTable(Context& c);

// One --query or --within option (FIELD OP TEXT) run on the browser's grid;
// false after a message when it cannot be run.
bool applyQueryOption(Context& c, RecordBrowser& browser, const Option& option);

} // namespace morvane::cli
