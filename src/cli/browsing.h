#pragma once

#include "records/tableview.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace morvane::cli {

class Context;
struct Option;

// The record browser of the table named by the verb's first two arguments,
// opened and filled, with the grid options applied in the order given, like
// the same commands given one after another in one browser window: --query
// and --within, --sort and --hide. Options that are not grid options are left
// to the verb. Nothing, after a message, when any step fails.
std::unique_ptr<TableView> browseTable(Context& c);

// Prints what browseTable's grid would print (printGrid), reading the
// records in batches and never holding the whole table, when no option
// needs every record at once (only --hide is given). Returns nothing when
// an option needs them; otherwise whether it printed every record (false
// after a message: records read before a read error are printed).
std::optional<bool> printTableStreamed(Context& c, std::FILE* out);

// The browser of the second-entry table of the table the verb's first two
// arguments name, made when first needed ("二次录入"); nothing after a message.
std::unique_ptr<TableView> browseSecondEntry(Context& c);

// A right-button press on the first record row of the column that the verb's
// third argument names: that column becomes the pressed one, and the result
// is the pop-up menu's state there (which commands it offers). Nothing after
// a message when there is no such column.
std::optional<TableView::MenuState> pressColumn(Context& c, TableView& browser);

// One --query or --within option (FIELD OP TEXT) run on the browser's grid;
// false after a message when it cannot be run.
bool applyQueryOption(Context& c, TableView& browser, const Option& option);

} // namespace morvane::cli
