#pragma once

#include "engine/postgres/database.h"

#include <string>

namespace morvane::engine::postgres {

// A dynaset read in batches in the order of the stored rows, each batch after
// the last row of the one before: no read stays open on the server between
// moves, and records another program adds meanwhile are reached when the set
// gets to them.
class PostgresRecordset final : public Recordset {
public:
    // row: the quoted stored-row column, empty for the catalogue's tables
    // (read whole, in one batch).
    PostgresRecordset(Connection& conn, Table table, QString row);

    QString name() const override { return table_.name; }
    const QList<FieldDef>& fields() const override { return table_.fields; }
    void moveFirst() override;
    void moveNext() override;
    void moveLast() override;
    bool eof() const override { return eof_; }
    bool bof() const override { return empty_; }
    qint64 recordCount() const override { return reached_; }
    Value value(int field) const override;
    CellValue cell(int field) const override;
    // Writes each batch's values straight into the columns, moving once a
    // batch rather than once a record.
    qint64 appendRecords(CellColumns& out, qint64 limit) override;
    qint64 rowId() const override;
    void close() override;

private:
    // Reads the batch after the stored row (all of it for the catalogue),
    // and starts reading the one after it while this one is handed out.
    void fetchAfter(qint64 row, int limit);
    // The size of the batch after the current one: growing, to a bound.
    int nextLimit() const;
    void checkCurrent(int field) const;
    // Raises TypeMismatch when the batch has a column of a type that is
    // none of the store's (changed on the server by another program).
    void checkColumnTypes() const;
    // A value of the current batch, typed, without checks.
    CellValue cellAt(int row, int field) const;
    // About how many records the table has, at most a few more; -1 when
    // it has none.
    qint64 expectedRecords() const;
    // The stored row of a record of the batch.
    qint64 storedRow(int row) const;
    Error noCurrent() const;

    Connection* conn_;
    Table table_;
    QString row_;
    QByteArray select_;
    Result batch_;
    int index_ = 0;
    int limit_ = 0;
    qint64 position_ = -1;
    qint64 reached_ = 0;
    // The batch being read ahead: after which row, how many, its ticket.
    qint64 aheadRow_ = 0;
    int aheadLimit_ = 0;
    quint64 ahead_ = 0;
    bool fromAhead_ = false; // the current batch was read ahead
    bool eof_ = true;
    bool empty_ = true;
    mutable std::string scratch_;
};

} // namespace morvane::engine::postgres
