#pragma once

#include "common/cellcolumns.h"
#include "engine/engine.h"

#include <QList>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvane {

// The records of one open table as typed columns: numbers, amounts, dates and
// Yes/No as values in 8 bytes, texts and bytes once in shared blocks, nulls
// as nulls. What a user sees is made from it by appendCellText, only for what
// is drawn, printed or written as text; every other reader takes the values.
//
// A snapshot is the document's records at one moment: it never changes, so a
// worker thread may read it while the document goes on being changed (a change
// after a snapshot was taken copies the columns first).
class TableSnapshot {
public:
    int rowCount() const { return int(store_.rows); }
    int columnCount() const { return int(store_.columns.size()); }
    // Null outside the document. Text and bytes stay valid while the snapshot
    // (or the document it came from) lives.
    CellValue cell(int row, int column) const {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return {};
        return store_.columns[std::size_t(column)].at(std::size_t(row));
    }
    // Starts bringing in what cell(row, column) reads (see CellColumn::prefetch).
    void prefetchCell(int row, int column) const {
        if (row >= 0 && column >= 0 && column < columnCount())
            store_.columns[std::size_t(column)].prefetch(std::size_t(row));
    }
    // The stored row of a record (Recordset::rowId), or -1.
    std::int64_t rowId(int row) const {
        return row >= 0 && std::size_t(row) < store_.rowIds.size() ? store_.rowIds[std::size_t(row)]
                                                                   : -1;
    }

private:
    friend class TableDocument;
    CellColumns store_; // the texts' arena is shared by every copy
};

// The records of one open table, shared by every window and command on it
// (OpenTables hands out one per table). Add, modify and delete go through it,
// and it tells each listener, so that every view of the table follows.
class TableDocument {
public:
    // Told of changes made through the document. Records keep their rows: a
    // deleted one stays in the columns, without its stored row.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void recordsReset() = 0;
        virtual void recordsAppended(int first, int count) = 0;
        virtual void cellChanged(int row, int column) = 0;
        virtual void recordRemoved(int row) = 0;
    };

    TableDocument();
    explicit TableDocument(const QList<engine::FieldDef>& fields);

    const QList<engine::FieldDef>& fields() const { return fields_; }
    int rowCount() const { return data_->rowCount(); }
    int columnCount() const { return data_->columnCount(); }
    // The records it has room for without growing.
    int capacity() const { return int(data_->store_.rowIds.capacity()); }
    std::int64_t rowId(int row) const { return data_->rowId(row); }
    CellValue cell(int row, int column) const { return data_->cell(row, column); }
    void prefetchCell(int row, int column) const { data_->prefetchCell(row, column); }
    // The records as they are now, unchanged by anything done afterwards.
    std::shared_ptr<const TableSnapshot> snapshot() const { return data_; }

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Empties the document, keeping its fields (or taking new ones).
    void clear();
    void reset(const QList<engine::FieldDef>& fields);
    // Room for this many records without growing again.
    void reserve(int rows);
    // Grows ahead of need the one array with the least room, when fewer than
    // horizon records fit in it (CellColumns::growOneAhead); false when none
    // was that short, or when the next change copies the records anyway.
    bool growOneAhead(int horizon);
    // Appends the record the set stands on, every field typed; returns its row.
    int appendRecord(const engine::Recordset& records);
    // Appends the set's records from the one it stands on, at most limit of
    // them (-1: to the end), in bulk, and moves past them; returns how many.
    // A record cut short by an error is left out and the error raised, after
    // the records read whole are announced.
    int appendRecords(engine::Recordset& records, qint64 limit = -1);
    // Appends a record of the given cells (missing ones null) kept in the
    // given stored row; returns its row.
    int appendRow(const std::vector<CellValue>& cells, std::int64_t rowId = -1);
    // Replaces one cell; a row or column outside the document is ignored.
    void setCell(int row, int column, const CellValue& value);
    // The record was deleted from the table: it loses its stored row and the
    // views stop showing it. A row outside the document is ignored.
    void removeRecord(int row);

private:
    void detach();
    CellColumns& store() { return data_->store_; }
    template <class Call> void tell(Call&& call) {
        // A listener may leave while being told.
        const std::vector<Listener*> listeners = listeners_;
        for (Listener* l : listeners)
            call(*l);
    }

    QList<engine::FieldDef> fields_;
    std::shared_ptr<TableSnapshot> data_;
    std::vector<Listener*> listeners_;
};

} // namespace morvane
