#include "records/browser.h"

#include "engine/engine.h"

namespace morvane {

RecordBrowser::RecordBrowser(engine::Database* db, OpenTables* openTables)
    : TableView(db, openTables) {}

QString RecordBrowser::caption() const {
    return (database() ? database()->name() : QString()) + QStringLiteral("--") + table;
}

int RecordBrowser::columnAt(int x) const {
    int left = 0;
    for (int c = 0; c < grid.cols(); ++c) {
        const int width = grid.colWidth(c);
        if (left <= x && x < left + width)
            return c;
        left += width;
    }
    return -1;
}

std::optional<QString> RecordBrowser::totalsText() const {
    if (!records || (records->eof() && records->bof()))
        return std::nullopt;
    return QStringLiteral("表中数据记录总数：%1\n显示的记录总数：%2")
        .arg(records->recordCount())
        .arg(grid.rows() - 1);
}

std::optional<qint64> RecordBrowser::closingRecordCount() {
    if (!records || !database())
        return std::nullopt;
    records->close();
    records.reset();
    try {
        auto fresh = database()->openRecordset(table);
        // A table emptied in this window reports 0; the catalogue must not keep
        // showing the old count.
        if (!fresh->eof())
            fresh->moveLast();
        // Always the count read now: the record set may have been opened
        // again after adds, so its own count tells nothing of the catalogue's.
        return fresh->recordCount();
    } catch (const engine::Error&) {
        return std::nullopt;
    }
}

} // namespace morvane
