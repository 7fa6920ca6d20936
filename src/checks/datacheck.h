#pragma once

#include <QList>
#include <QString>

namespace morvane {

class TableView;

// One check a stored record fails.
struct Violation {
    int row = 0;     // the grid row that shows the record
    QString key;     // its first field, as shown
    QString subject; // the field, or the rule's name
    QString value;   // the field's value as shown; for a rule, its fields' values
    QString message;
};

// The data check: the table's checks applied to every record the browser
// shows, in the order of its rows (for data entered before the checks, or
// imported). A rule the user confirmed for a record's key is not counted
// against it. Raises engine::Error when the checks cannot be read.
QList<Violation> checkShownRecords(TableView& browser);

// A violation as one line: key, subject, value and message separated by tabs.
QString violationLine(const Violation& v);

} // namespace morvane
