/*
 * Walks through the records of one table and reads them only when needed. Moving to a position
 * goes through place(), which just notes it in pending_; the first request for a value calls
 * materialize(), which starts the statement there, and step() then goes forward one record at a
 * time. While pending_ is 0 or more it is the current position and position_ is out of date; after
 * reading, pending_ is -1 and position_ counts. Because const getters can start the reading, this
 * state is mutable.
 */
#pragma once

#include "engine/sqlite/columns.h"
#include "engine/sqlite/schema.h"
#include "engine/sqlite/statement.h"

#include <vector>

namespace morvane::engine::sqlite {

// A dynaset that holds no read open while it stands still: the statement steps
// only when a value is asked for, and is let go at the end, so an open browser
// never keeps another program from writing.
class SqliteRecordset final : public Recordset {
public:
    SqliteRecordset(sqlite3* db, Schema schema) : db_(db), schema_(std::move(schema)) {
        if (!schema_.problem.isEmpty())
            throw unreadable(schema_);
        // The stored row comes last, after the fields.
        const QString rowid = schema_.rowid.isEmpty() ? QString() : u',' + schema_.rowid;
        select_ = QStringLiteral("SELECT %1%2 FROM %3")
                      .arg(columnList(schema_.fields), rowid, quoted(schema_.name));
        // A position is found again by OFFSET, which needs the same order each time. Without a
        // reachable row id, the order is left to SQLite.
        if (!schema_.rowid.isEmpty())
            select_ += QStringLiteral(" ORDER BY ") + schema_.rowid;
        // Finds out whether there is a record and brings read errors out at opening. The probe
        // ends with the constructor, so it keeps no read open.
        Statement probe(db_, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(quoted(schema_.name)));
        const int rc = sqlite3_step(probe.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(db_, sqlite3_extended_errcode(db_));
        empty_ = rc != SQLITE_ROW;
        if (!empty_)
            place(0);
    }

    QString name() const override { return schema_.name; }
    const QList<FieldDef>& fields() const override { return schema_.fields; }

    void moveFirst() override {
        requireRecords();
        place(0);
    }
    void moveNext() override {
        if (eof_)
            throw noCurrent();
        // The current record may be placed but not yet read. After moveFirst, this reads record 0
        // and step() goes on to record 1. If the records are gone by now, eof_ is set here and no
        // step follows.
        materialize();
        if (!eof_)
            step();
    }
    void moveLast() override {
        requireRecords();
        // Counted anew, as the table may have changed since opening. With 5 records the last
        // position is 4; with none left there is no current record, though empty_ still says
        // otherwise.
        const qint64 total = countRecords();
        if (total <= 0)
            throw noCurrent();
        place(total - 1);
    }
    bool eof() const override { return eof_; }
    bool bof() const override { return empty_; }
    // The furthest point reached, not the table's total: a set of 10 records gives 1 after opening
    // and 10 after moveLast().
    qint64 recordCount() const override { return reached_; }

    Value value(int field) const override {
        checkCurrent(field);
        return columnValue(stmt_.get(), field, schema_.fields[field].type);
    }
    CellValue cell(int field) const override {
        checkCurrent(field);
        return columnCell(stmt_.get(), field, schema_.fields[field].type);
    }

    // Appends records from the current one on; a negative limit means all that remain. Afterwards
    // the set stands on the first record not appended: from record 0 with a limit of 2, records 0
    // and 1 are appended and record 2 is current.
    qint64 appendRecords(CellColumns& out, qint64 limit) override {
        if (eof_ || limit == 0)
            return 0;
        if (!out.fields.empty())
            return appendChosen(out, limit);
        if (pending_ == 0)
            out.reserveForAppend(std::size_t(countRecords()), limit);
        materialize();
        std::vector<int> types;
        for (const FieldDef& f : schema_.fields)
            types.push_back(f.type);
        // The row id's column follows the fields, so its index equals their number; -1 stands for
        // a table without one.
        const int rowid = schema_.rowid.isEmpty() ? -1 : int(schema_.fields.size());
        qint64 appended = 0;
        while (!eof_ && stmt_.get() && (limit < 0 || appended < limit)) {
            appendRowCells(stmt_.get(), types.data(), rowid, out);
            ++appended;
            step();
        }
        return appended;
    }

    qint64 rowId() const override {
        if (schema_.rowid.isEmpty())
            return -1;
        checkCurrent(0);
        return sqlite3_column_int64(stmt_.get(), int(schema_.fields.size()));
    }

    void close() override {
        // Move assignment swaps, so the old statement passes to the temporary and is finalized at
        // the end of this line. With eof_ set, reading raises an error until moveFirst() or
        // moveLast() places the set again.
        stmt_ = Statement();
        pending_ = -1;
        eof_ = true;
    }

private:
    Error noCurrent() const {
        return Error(Error::NoCurrentRecord, QStringLiteral("无当前记录。"));
    }

    // appendRecords of chosen fields: a statement of its own reads only
    // those, from the record the set stands on.
    qint64 appendChosen(CellColumns& out, qint64 limit) {
        // A placed record that has not been read counts from pending_, otherwise from position_.
        const qint64 position = pending_ >= 0 ? pending_ : position_;
        QList<FieldDef> chosen;
        std::vector<int> types;
        for (const int f : out.fields) {
            if (f < 0 || f >= schema_.fields.size())
                throw Error(Error::NoSuchField, QStringLiteral("字段序号 %1 不存在。").arg(f));
            chosen << schema_.fields[f];
            types.push_back(schema_.fields[f].type);
        }
        QString select =
            QStringLiteral("SELECT %1%2 FROM %3")
                .arg(columnList(chosen), schema_.rowid.isEmpty() ? QString() : u',' + schema_.rowid,
                     quoted(schema_.name));
        if (!schema_.rowid.isEmpty())
            select += QStringLiteral(" ORDER BY ") + schema_.rowid;
        // SQLite takes OFFSET only after a LIMIT, and a negative limit means no limit.
        Statement st(db_, select + QStringLiteral(" LIMIT -1 OFFSET ?"));
        sqlite3_bind_int64(st.get(), 1, position);
        if (position == 0)
            out.reserve(out.rows +
                        std::size_t(limit < 0 ? countRecords() : std::min(countRecords(), limit)));
        const int rowid = schema_.rowid.isEmpty() ? -1 : int(chosen.size());
        qint64 appended = 0;
        for (;;) {
            if (limit >= 0 && appended == limit) {
                place(position + appended);
                return appended;
            }
            const int rc = sqlite3_step(st.get());
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                fail(db_, sqlite3_extended_errcode(db_));
            appendRowCells(st.get(), types.data(), rowid, out);
            ++appended;
        }
        close();
        // Starting at position 3 and appending 7 records makes 10 reached.
        reached_ = std::max(reached_, position + appended);
        return appended;
    }

    qint64 countRecords() const {
        Statement count(db_, QStringLiteral("SELECT count(*) FROM %1").arg(quoted(schema_.name)));
        const int rc = sqlite3_step(count.get());
        if (rc != SQLITE_ROW)
            fail(db_, sqlite3_extended_errcode(db_));
        return sqlite3_column_int64(count.get(), 0);
    }

    void requireRecords() const {
        if (empty_)
            throw noCurrent();
    }

    void checkCurrent(int field) const {
        // Must come first: only reading shows whether the placed record still exists. The
        // statement is tested too, because a failed preparation leaves none behind while eof_ is
        // still false.
        materialize();
        if (eof_ || !stmt_.get())
            throw noCurrent();
        if (field < 0 || field >= schema_.fields.size())
            throw Error(Error::NoSuchField, QStringLiteral("字段序号 %1 不存在。").arg(field));
    }

    // Stands on a record without reading it yet.
    void place(qint64 position) {
        stmt_ = Statement();
        pending_ = position;
        eof_ = false;
        reached_ = std::max(reached_, position + 1);
    }

    // Reads the record the set stands on.
    void materialize() const {
        if (pending_ < 0)
            return;
        const qint64 position = pending_;
        // Cleared before the statement is made, so an error does not leave the same position
        // waiting to be read again.
        pending_ = -1;
        if (position == 0) {
            stmt_ = Statement(db_, select_);
        } else {
            stmt_ = Statement(db_, select_ + QStringLiteral(" LIMIT -1 OFFSET ?"));
            sqlite3_bind_int64(stmt_.get(), 1, position);
        }
        // step() adds one: for position 4 this is 3, and the first row read makes it 4.
        position_ = position - 1;
        step();
    }

    void step() const {
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) {
            ++position_;
            reached_ = std::max(reached_, position_ + 1);
            return;
        }
        eof_ = true;
        if (rc == SQLITE_DONE) {
            stmt_ = Statement(); // the end: let the read go
            return;
        }
        // Built before the statement is finalized, while the connection still reports this
        // failure.
        const Error error = errorFor(db_, sqlite3_extended_errcode(db_));
        stmt_ = Statement();
        throw error;
    }

    sqlite3* db_;
    Schema schema_;
    QString select_;
    mutable Statement stmt_;
    mutable qint64 pending_ = -1; // the position placed but not yet read
    mutable qint64 position_ = -1;
    mutable qint64 reached_ = 0;
    mutable bool eof_ = true;
    bool empty_ = true;
};

} // namespace morvane::engine::sqlite
