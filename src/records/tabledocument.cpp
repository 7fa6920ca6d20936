/*
 * Keeps one table's records column by column and tells the listeners of a change once it is in
 * place. Changes to existing records call detach first, so a snapshot held elsewhere keeps the old
 * columns, while reset simply starts a new block. Records are known by their position, and a
 * deletion only takes away the stored row, so the record numbers that views hold stay good until
 * the next reset.
 */
#include "records/tabledocument.h"

namespace morvane {

TableDocument::TableDocument() : TableDocument(QList<engine::FieldDef>()) {}

TableDocument::TableDocument(const QList<engine::FieldDef>& fields) {
    reset(fields);
}

void TableDocument::clear() {
    reset(fields_);
}

void TableDocument::reset(const QList<engine::FieldDef>& fields) {
    fields_ = fields;
    // A new block instead of emptying the old one: a snapshot taken earlier goes on holding its
    // records. The listeners are told last, so they already find zero rows and the new columns.
    data_ = std::make_shared<TableSnapshot>();
    data_->store_.columns.resize(std::size_t(fields.size()));
    tell([](Listener& l) { l.recordsReset(); });
}

void TableDocument::reserve(int rows) {
    detach();
    store().reserve(std::size_t(std::max(rows, 0)));
}

bool TableDocument::growOneAhead(int horizon) {
    // A reader holds the records: the next change copies them, at their size.
    if (data_.use_count() > 1)
        return false;
    return store().growOneAhead(std::size_t(std::max(horizon, 0)));
}

void TableDocument::detach() {
    // Someone reads the records as they were: they keep those, the document
    // goes on with a copy of the columns (the texts' arena is shared).
    if (data_.use_count() > 1)
        data_ = std::make_shared<TableSnapshot>(*data_);
}

int TableDocument::appendRecord(const engine::Recordset& records) {
    detach();
    CellColumns& s = store();
    // The field's index is the column's distance from the start of the vector. s.rows goes up only
    // after the columns and rowIds have the record, so rowCount does not count a half-written one.
    for (CellColumn& column : s.columns)
        column.push(records.cell(int(&column - s.columns.data())), *s.arena);
    s.rowIds.push_back(records.rowId());
    const int row = int(s.rows++);
    tell([row](Listener& l) { l.recordsAppended(row, 1); });
    return row;
}

int TableDocument::appendRecords(engine::Recordset& records, qint64 limit) {
    detach();
    CellColumns& s = store();
    const std::size_t before = s.rows;
    // Used on both ways out, after a full read and after an error. With 1024 records before and
    // 1100 now, the listeners hear of first 1024, count 76; when nothing was read they hear
    // nothing.
    const auto announce = [&] {
        const int first = int(before), count = int(s.rows - before);
        if (count > 0)
            tell([first, count](Listener& l) { l.recordsAppended(first, count); });
        return count;
    };
    try {
        records.appendRecords(s, limit);
    } catch (...) {
        // The records read whole stay; a record cut short goes.
        s.truncate(s.rows);
        announce();
        throw;
    }
    return announce();
}

int TableDocument::appendRow(const std::vector<CellValue>& cells, std::int64_t rowId) {
    detach();
    CellColumns& s = store();
    // Cells beyond the last column are ignored and missing ones become null, so each column grows
    // by exactly one.
    for (std::size_t i = 0; i < s.columns.size(); ++i)
        s.columns[i].push(i < cells.size() ? cells[i] : CellValue(), *s.arena);
    s.rowIds.push_back(rowId);
    const int row = int(s.rows++);
    tell([row](Listener& l) { l.recordsAppended(row, 1); });
    return row;
}

void TableDocument::setCell(int row, int column, const CellValue& value) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    detach();
    CellColumns& s = store();
    s.columns[std::size_t(column)].set(std::size_t(row), value, *s.arena);
    tell([row, column](Listener& l) { l.cellChanged(row, column); });
}

void TableDocument::removeRecord(int row) {
    if (row < 0 || row >= rowCount())
        return;
    detach();
    store().rowIds[std::size_t(row)] = -1;
    tell([row](Listener& l) { l.recordRemoved(row); });
}

void TableDocument::addListener(Listener* listener) {
    // A listener already in the list is not added again, so it is told once and one removeListener
    // is enough.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void TableDocument::removeListener(Listener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

} // namespace morvane
