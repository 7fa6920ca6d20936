/*
 * Changes and counts records, and keeps a chained history of the changes. A public method looks up
 * the table and fields, converts the values to their stored form and hands over to
 * insertWithRow(), changeRows() or deleteRows(). These run inside logged(), which opens a
 * transaction level, lets the statement collect its history entries and then writes them with
 * record(), so that a change and its entries stand or fall together. record() numbers each entry
 * after the last one and hashes it with that entry's hash, both held in lastId_ and lastHash_.
 */
#include "engine/historyparts.h"
#include "engine/postgres/database.h"
#include "engine/recordchanges.h"
#include "engine/valuerules.h"

namespace morvane::engine::postgres {

namespace {

QByteArray canonical(const Value& v) {
    QByteArray out;
    appendCanonical(out, v);
    return out;
}

// Bytes that cannot be read back become a null value instead of an error.
Value fromCanonical(const QByteArray& bytes) {
    return valueFromCanonical(bytes).value_or(Value());
}

} // namespace

// Returns text for a WHERE clause in which n is the number of the parameter to bind: field column
// "c3" and n = 1 give "c3" = $1 for a number. A null bound there matches no row, as SQL's = is
// never true for null.
QString PostgresDatabase::condition(const Table& t, int field, int n) {
    const int type = t.fields[field].type;
    if (type == Text || type == Memo)
        return QStringLiteral("%1 = %2").arg(folded(t.columns[field]),
                                             folded(QStringLiteral("$%1::text").arg(n)));
    return QStringLiteral("%1 = $%2").arg(t.columns[field]).arg(n);
}

// first is the result column of the table's first field. Callers here pass 1, since column 0 holds
// the row number; the fields must follow in the order of columnList().
QList<Value> PostgresDatabase::readRow(const Result& r, int row, int first, const Table& t) const {
    QList<Value> values;
    for (int i = 0; i < t.fields.size(); ++i)
        values << (r.isNull(row, first + i)
                       ? Value()
                       : columnValue(r.data(row, first + i), r.size(row, first + i),
                                     t.fields[i].type));
    return values;
}

// A negative row lets the server number the record, while 0 or more stores it under that number.
// bound holds one value per field, in field order, and needs at least one, because bound[0]
// becomes the entry's key.
qint64 PostgresDatabase::insertWithRow(const Table& t, const std::vector<Value>& bound,
                                       qint64 row) {
    return logged([&](std::vector<HistoryEntry>& entries) {
        shareTableLock(t);
        Params params;
        QStringList placeholders;
        QString columns = t.columnList();
        if (row >= 0) {
            columns = conn().identifier(RowColumn) + u',' + columns;
            params.add(row);
            placeholders << QStringLiteral("$1");
        }
        for (size_t i = 0; i < bound.size(); ++i) {
            params.addTyped(bound[i], t.fields[qsizetype(i)].type);
            // count() already includes the value just added, so it is that value's number. With a
            // row given, the fields start at $2; without one, at $1.
            placeholders << QStringLiteral("$%1").arg(params.count());
        }
        Result r = conn().exec(
            QStringLiteral("INSERT INTO %1(%2) VALUES(%3) RETURNING %4")
                .arg(t.ident, columns, placeholders.join(u','), conn().identifier(RowColumn)),
            params);
        // RETURNING gives the number in both cases, whether chosen by the server or by the caller.
        lastRow_ = r.integer(0, 0);
        HistoryEntry& e = entries.emplace_back();
        e.action = action::Add;
        e.table = t.name;
        e.key = bound[0];
        e.row = lastRow_;
        RecordValues named;
        for (size_t i = 0; i < bound.size(); ++i)
            named.append({t.fields[qsizetype(i)].name, bound[i]});
        e.newValue = encodeRecord(named);
        return qint64(1);
    });
}

qint64 PostgresDatabase::insertRow(const QString& table, const QList<Value>& values) {
    const Table& t = userTable(table);
    return insertWithRow(t, storedRecord(t, values), -1);
}

// The number is looked up first so that the error can name the table and the row. A negative row
// would not be kept, as insertWithRow() takes it to mean that the server chooses.
qint64 PostgresDatabase::insertRowAt(const QString& table, const QList<Value>& values, qint64 row) {
    const Table t = userTable(table);
    const std::vector<Value> bound = storedRecord(t, values);
    const QString rowColumn = conn().identifier(RowColumn);
    if (conn()
            .exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = $1").arg(t.ident, rowColumn),
                  Params().add(row))
            .rows() > 0)
        throw Error(Error::DuplicateKey,
                    QStringLiteral("数据表 %1 的第 %2 行已经有记录。").arg(t.name).arg(row));
    return insertWithRow(t, bound, row);
}

// Sets field f to v in the rows that where selects; where may refer only to $1, which is bound.
// The rows are read before the update, since the history needs their old values. Returns the
// number of rows the UPDATE matched, even those that held v already.
qint64 PostgresDatabase::changeRows(const Table& t, int f, const Value& v, const QString& where,
                                    const Value& bound, int boundType, const Value* asRead) {
    return logged([&](std::vector<HistoryEntry>& entries) {
        shareTableLock(t);
        const QString rowColumn = conn().identifier(RowColumn);
        Params key;
        key.addTyped(bound, boundType);
        // FOR UPDATE locks the rows until the transaction ends, so the old values read here are
        // still right when the UPDATE runs. The order by row number also gives the history entries
        // their order.
        Result before = conn().exec(QStringLiteral("SELECT %1,%2 FROM %3 WHERE %4 ORDER BY %1 FOR "
                                                   "UPDATE")
                                        .arg(rowColumn, t.columnList(), t.ident, where),
                                    key);
        if (before.rows() == 0)
            return qint64(0);
        // The caller's earlier reading is compared with what the locked rows hold now. One
        // difference raises the error before anything is written, and logged() undoes the level.
        if (asRead) {
            const Value expected = storedValue(t.fields[f], *asRead, Use::Compare);
            for (int r = 0; r < before.rows(); ++r) {
                const QList<Value> values = readRow(before, r, 1, t);
                if (!sameValue(values[f], expected))
                    throw changedElsewhere(t.name, t.fields[0], values[0], t.fields[f], values[f]);
            }
        }
        Params params;
        params.addTyped(v, t.fields[f].type);
        params.addTyped(bound, boundType);
        // The condition's value is $2 here.
        QString changed = where;
        // The new value takes $1 in the UPDATE, so a condition "c2" = $1 becomes "c2" = $2 and
        // matches the second parameter added above.
        changed.replace(QStringLiteral("$1"), QStringLiteral("$2"));
        const qint64 n = conn()
                             .exec(QStringLiteral("UPDATE %1 SET %2 = $1 WHERE %3")
                                       .arg(t.ident, t.columns[f], changed),
                                   params)
                             .changed();
        for (int r = 0; r < before.rows(); ++r) {
            const QList<Value> values = readRow(before, r, 1, t);
            // A row that already held v gets no entry: if 3 rows match and one has the value, 3 is
            // returned and 2 entries are written.
            if (sameValue(values[f], v))
                continue;
            HistoryEntry& e = entries.emplace_back();
            e.action = action::Modify;
            e.table = t.name;
            // When the first field itself changes, the entry carries the new key, under which the
            // record is found from now on.
            e.key = f == 0 ? v : values[0];
            e.row = before.integer(r, 0);
            e.field = t.fields[f].name;
            e.oldValue = values[f];
            e.newValue = v;
        }
        return n;
    });
}

qint64 PostgresDatabase::deleteRows(const Table& t, const QString& where, const Value& bound,
                                    int boundType) {
    return logged([&](std::vector<HistoryEntry>& entries) {
        shareTableLock(t);
        const QString rowColumn = conn().identifier(RowColumn);
        Params key;
        key.addTyped(bound, boundType);
        // One statement deletes the rows and returns their contents, so the history holds exactly
        // what was removed.
        Result gone = conn().exec(QStringLiteral("DELETE FROM %1 WHERE %2 RETURNING %3,%4")
                                      .arg(t.ident, where, rowColumn, t.columnList()),
                                  key);
        std::vector<std::pair<qint64, int>> order;
        for (int r = 0; r < gone.rows(); ++r)
            order.emplace_back(gone.integer(r, 0), r);
        // RETURNING promises no order, so the entries are sorted by row number, each paired with
        // its place in the result. Rows returned as 9, 4 become (4, 1), (9, 0).
        std::sort(order.begin(), order.end());
        for (const auto& [row, r] : order) {
            const QList<Value> values = readRow(gone, r, 1, t);
            RecordValues named;
            for (int i = 0; i < t.fields.size(); ++i)
                named.append({t.fields[i].name, values[i]});
            HistoryEntry& e = entries.emplace_back();
            e.action = action::Delete;
            e.table = t.name;
            e.key = values[0];
            e.row = row;
            e.oldValue = encodeRecord(named);
        }
        return qint64(gone.rows());
    });
}

qint64 PostgresDatabase::updateField(const QString& table, const QString& field, const Value& value,
                                     const QString& keyField, const Value& key) {
    const Table t = userTable(table);
    const int f = requireField(t, field);
    const int k = requireField(t, keyField);
    const Value v = storedValue(t.fields[f], value);
    // A null in a primary key field is refused here, before any transaction level is opened.
    if (std::holds_alternative<std::monostate>(v) && t.isPrimaryField(f))
        throw nullKey(t.fields[f].name);
    // The key is converted for comparing, not for storing, and bound with the key field's type,
    // which may differ from that of the field being changed.
    const Value kv = storedValue(t.fields[k], key, Use::Compare);
    return changeRows(t, f, v, condition(t, k, 1), kv, t.fields[k].type);
}

qint64 PostgresDatabase::deleteWhere(const QString& table, const QString& field,
                                     const Value& value) {
    const Table t = userTable(table);
    const int f = requireField(t, field);
    return deleteRows(t, condition(t, f, 1), storedValue(t.fields[f], value, Use::Compare),
                      t.fields[f].type);
}

qint64 PostgresDatabase::deleteAll(const QString& table) {
    const Table t = userTable(table);
    return logged([&](std::vector<HistoryEntry>& entries) {
        // Taken alone, unlike the shared lock of the other record statements, so no other
        // program's change of the table can be pending while it is emptied.
        takeTableLock(t, QStringLiteral("清空它"));
        const qint64 n = conn().exec(QStringLiteral("DELETE FROM %1").arg(t.ident)).changed();
        HistoryEntry& e = entries.emplace_back();
        e.action = action::Empty;
        e.table = t.name;
        // One entry stands for the whole emptying and keeps only the number of records, not their
        // contents. It is written even when that number is 0.
        e.oldValue = n;
        return n;
    });
}

qint64 PostgresDatabase::updateFieldOfRow(const QString& table, const QString& field,
                                          const Value& value, qint64 row) {
    return updateFieldOfRow(table, field, value, row, nullptr);
}

// Works on the stored row number instead of a key, so it returns 0 when that row is gone. With
// asRead null the value is written without comparing what the field held.
qint64 PostgresDatabase::updateFieldOfRow(const QString& table, const QString& field,
                                          const Value& value, qint64 row, const Value* asRead) {
    const Table t = userTable(table);
    const int f = requireField(t, field);
    const Value v = storedValue(t.fields[f], value);
    if (std::holds_alternative<std::monostate>(v) && t.isPrimaryField(f))
        throw nullKey(t.fields[f].name);
    return changeRows(t, f, v, conn().identifier(RowColumn) + QStringLiteral(" = $1"), row, Long,
                      asRead);
}

qint64 PostgresDatabase::deleteRow(const QString& table, qint64 row) {
    const Table t = userTable(table);
    return deleteRows(t, conn().identifier(RowColumn) + QStringLiteral(" = $1"), row, Long);
}

qint64 PostgresDatabase::lastInsertedRow() {
    // Called only for its error when the database is closed.
    conn();
    return lastRow_;
}

qint64 PostgresDatabase::countWhere(const QString& table, const QString& field,
                                    const Value& value) {
    const Table t = this->table(table);
    const int f = requireField(t, field);
    Params key;
    key.addTyped(storedValue(t.fields[f], value, Use::Compare), t.fields[f].type);
    // count(*) yields a row even when nothing matches, so reading row 0 needs no test.
    return conn()
        .exec(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(t.ident, condition(t, f, 1)),
              key)
        .integer(0, 0);
}

// The history.

void PostgresDatabase::record(HistoryEntry& e) {
    // chainKnown_ may stay true only while the advisory lock is held. After the transaction
    // another program can append, and numbering from the old lastId_ would then repeat an id.
    if (!chainKnown_) {
        // One writer of the chain at a time in the study, until the
        // transaction ends; the last entry is read under that lock.
        conn().exec(QStringLiteral("SELECT pg_advisory_xact_lock(1836020326, hashtext($1))"),
                    Params().add(schema_));
        Result last = conn().exec(QStringLiteral("SELECT id, hash FROM %1 ORDER BY id DESC LIMIT 1")
                                      .arg(object(HistoryTable)));
        lastId_ = last.rows() > 0 ? last.integer(0, 0) : 0;
        lastHash_ = last.rows() > 0 ? last.bytes(0, 1) : QByteArray();
        chainKnown_ = true;
    }
    e.id = lastId_ + 1;
    // The first entry of a change gives the change its number: if the chain ends at 41, the next
    // two entries get ids 42 and 43, and both get change 42.
    if (change_ == 0)
        change_ = e.id;
    e.change = change_;
    e.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    e.user = historyUser();
    e.program = historyProgram();
    e.cause = cause_;
    // The entry is hashed after the fields above are filled in, together with the hash before it;
    // the first entry of a study is hashed with an empty one.
    e.hash = entryHash(e, lastHash_);
    Params params;
    conn().exec(QStringLiteral("INSERT INTO %1 VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, "
                               "$11, $12, $13, $14)")
                    .arg(object(HistoryTable)),
                addHistoryEntry(params, e));
    // Moved on only after the INSERT went through, so a refused entry does not become the end of
    // the chain.
    lastId_ = e.id;
    lastHash_ = e.hash;
}

// The INSERT statements name no columns, so this order must be the table's own. A negative row is
// stored as null, which Result::integer() turns back into -1 when the history is read.
Params& addHistoryEntry(Params& params, const HistoryEntry& e) {
    return params.add(e.id)
        .add(e.change)
        .add(e.time)
        .add(e.user)
        .add(e.program)
        .add(e.action)
        .add(e.cause)
        .add(e.table)
        .add(canonical(e.key))
        .add(e.row < 0 ? Value() : Value(e.row))
        .add(e.field)
        .add(canonical(e.oldValue))
        .add(canonical(e.newValue))
        .add(e.hash);
}

qint64 PostgresDatabase::logged(const std::function<qint64(std::vector<HistoryEntry>&)>& body) {
    // Each statement at a level of its own: a statement that fails leaves
    // the transaction around it as it was.
    beginTrans();
    qint64 n = 0;
    try {
        std::vector<HistoryEntry> entries;
        n = body(entries);
        // Entries are written after the statement has succeeded, in the order collected. If one
        // cannot be written, the rollback takes the record change back as well.
        for (auto& e : entries)
            record(e);
    } catch (...) {
        rollback();
        throw;
    }
    commitTrans();
    return n;
}

void PostgresDatabase::readHistory(const std::function<bool(const HistoryEntry&)>& visit,
                                   const QString& table) {
    // The column order fixes the indexes used below. user is a reserved word in PostgreSQL and
    // needs the quotes.
    QString sql = QStringLiteral("SELECT id, change, time, \"user\", program, action, cause, "
                                 "tablename, key, row, field, old, new, hash FROM %1")
                      .arg(object(HistoryTable));
    Params params;
    if (!table.isEmpty()) {
        sql += QStringLiteral(" WHERE %1 = %2")
                   .arg(folded(QStringLiteral("tablename")), folded(QStringLiteral("$1::text")));
        params.add(table);
    }
    sql += QStringLiteral(" ORDER BY id");
    // The whole result is fetched before the first visit, so stopping early saves only the
    // remaining calls.
    Result r = conn().exec(sql, params);
    for (int i = 0; i < r.rows(); ++i) {
        HistoryEntry e;
        e.id = r.integer(i, 0);
        e.change = r.integer(i, 1);
        e.time = r.text(i, 2);
        e.user = r.text(i, 3);
        e.program = r.text(i, 4);
        e.action = r.text(i, 5);
        e.cause = r.text(i, 6);
        e.table = r.text(i, 7);
        e.key = fromCanonical(r.bytes(i, 8));
        e.row = r.integer(i, 9);
        e.field = r.text(i, 10);
        e.oldValue = fromCanonical(r.bytes(i, 11));
        e.newValue = fromCanonical(r.bytes(i, 12));
        e.hash = r.bytes(i, 13);
        if (!visit(e))
            return;
    }
}

// Of the entry given, record() replaces the id, change, time, user, program, cause and hash; the
// action, table, key, row, field and values are kept.
void PostgresDatabase::appendHistory(HistoryEntry entry) {
    logged([&](std::vector<HistoryEntry>& entries) {
        entries.push_back(std::move(entry));
        return qint64(1);
    });
}

// What the program keeps about a table.

QString PostgresDatabase::tableNote(const QString& table, const QString& kind) {
    // The table's name is matched without regard to ASCII case, but kind must match exactly. A
    // missing note reads as an empty text.
    Result r = conn().exec(QStringLiteral("SELECT body FROM %1 WHERE %2 = %3 AND kind = $2")
                               .arg(object(NotesTable), folded(QStringLiteral("tablename")),
                                    folded(QStringLiteral("$1::text"))),
                           Params().add(table).add(kind));
    return r.rows() > 0 ? r.text(0, 0) : QString();
}

void PostgresDatabase::setTableNote(const QString& table, const QString& kind,
                                    const QString& text) {
    // The level keeps the DELETE and the INSERT together: if the new note cannot be stored, the
    // old one remains. The DELETE also clears a note kept under another spelling of the name, so
    // "Visits" replaces "visits".
    beginTrans();
    try {
        if (tableDefPosition(table) < 0)
            throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(table));
        conn().exec(QStringLiteral("DELETE FROM %1 WHERE %2 = %3 AND kind = $2")
                        .arg(object(NotesTable), folded(QStringLiteral("tablename")),
                             folded(QStringLiteral("$1::text"))),
                    Params().add(table).add(kind));
        // An empty text just removes the note, which tableNote() then reports as empty too.
        if (!text.isEmpty())
            conn().exec(QStringLiteral("INSERT INTO %1(tablename, kind, body) VALUES($1, $2, $3)")
                            .arg(object(NotesTable)),
                        Params().add(table).add(kind).add(text));
    } catch (...) {
        rollback();
        throw;
    }
    commitTrans();
}

} // namespace morvane::engine::postgres
