#pragma once

#include "records/tableview.h"

#include <QString>
#include <optional>

namespace morvane {

// The record browser window's view of a table: a TableView with what only the
// window asks of it, its caption, which column a click falls in, the totals
// message and the count it reports when it closes.
class RecordBrowser : public TableView {
public:
    explicit RecordBrowser(engine::Database* db, OpenTables* openTables = nullptr);

    // Database path, "--" and the table name.
    QString caption() const;

    // The column whose span holds x (twips from the grid's left edge), or -1.
    int columnAt(int x) const;

    // The totals message, or nothing when the table was empty when opened.
    std::optional<QString> totalsText() const;

    // When the window closes: the table's record count as it is now, to write
    // into the catalogue, or nothing when it cannot be read.
    std::optional<qint64> closingRecordCount();
};

} // namespace morvane
