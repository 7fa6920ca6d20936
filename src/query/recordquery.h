#pragma once

#include "common/result.h"

#include <QString>

namespace morvane {

class TableView;

namespace query {

// The comparisons of the condition dialog folded into one code: 0 to 2 for
// fields other than Text and Memo, 3 to 6 for Text and Memo.
enum Operator : int {
    Equal = 0,
    AtLeast = 1,
    AtMost = 2,
    EqualNoCase = 3,
    ContainsNoCase = 4,
    EqualCase = 5,
    ContainsCase = 6,
};

// Where the condition is looked for: every record of the table, or only the
// rows the grid shows ("在搜索结果中查询").
enum Range : int { WholeTable = 0, ShownRows = 1 };

// Text and Memo fields get the text comparisons.
bool hasTextComparisons(int fieldType);

// The code of the dialog's choice: option 0, 1 or 2 (first, second or third
// comparison offered) and, for Text and Memo, the case box.
// Was operate.
int operatorCode(int fieldType, int option, bool caseSensitive);

// A condition as the dialog takes it: without leading and trailing spaces;
// other blanks (a tab) stay part of it.
QString conditionText(const QString& typed);

// Lists the records of the table whose field meets the condition, or narrows
// the shown rows to those whose cell meets it, and returns the grid's rows
// afterwards. The whole-table search is made on the record set (which it
// leaves after its last record); the search within the shown rows reads the
// grid's cells, trimmed of spaces. Both compare alike: numbers by their
// values, texts as texts, and a missing value (an empty cell) never meets a
// comparison of a number or a date. The condition "*" takes every record and
// leaves the shown rows as they are; so does a single shown row. On a Date
// field a condition that is a date compares whole dates (a time of day too
// when it names one); a bare number compares the year; any other text finds
// nothing. A record of the table that cannot be read stops the whole-table
// search: the matches before it stay listed, and the failure names the record
// and the reason and says the list is not the whole table's.
// Was RunQuery.
Result<int> runQuery(TableView& browser, int field, const QString& text, int op, int range);

} // namespace query
} // namespace morvane
