/*
 * Adds, changes, deletes and counts the records of user tables, and describes each change for the
 * history. The public writing methods call writable(), look up the table's schema and bring the
 * given values into stored form. The SQL then runs inside a callback given to logged(), which also
 * fills the list of history entries; records imported inside a transaction go through noteImported
 * instead. Updates and deletes by field or by row differ only in their condition text and meet in
 * changeRows and deleteRows. Both inserting methods leave the new row id in lastRow_.
 */
#include "engine/recordchanges.h"
#include "engine/sqlite/database.h"
#include "engine/valuerules.h"

namespace morvane::engine::sqlite {

qint64 SqliteDatabase::insertRow(const QString& table, const QList<Value>& values) {
    writable();
    const Schema& schema = userSchema(table);
    const std::vector<Value> bound = storedRecord(schema, values);
    // The text depends only on the table and its fields, so it stays with the schema, whose
    // insertSql is mutable for this. One value gives VALUES(?), three give VALUES(?,?,?).
    if (schema.insertSql.isEmpty()) {
        QString placeholders = QStringLiteral("?");
        placeholders += QStringLiteral(",?").repeated(values.size() - 1);
        schema.insertSql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                               .arg(quoted(schema.name), columnList(schema.fields), placeholders);
    }
    const auto insert = [&] {
        Statement& s = cached(schema.insertSql);
        // SQLite numbers parameters from 1, so bound[0] goes to parameter 1.
        for (size_t i = 0; i < bound.size(); ++i)
            bindValue(s, int(i) + 1, bound[i]);
        const qint64 n = run(db(), s);
        // Taken now: the history's own insert follows.
        lastRow_ = sqlite3_last_insert_rowid(db());
        return n;
    };
    // An import's records inside its transaction share one entry, written
    // before the transaction ends.
    if (historyOn_ && depth_ > 0 && cause_ == u"import") {
        knowChain();
        const qint64 n = insert();
        // The record is already in the table here, so when its note fails abandon() is called
        // before the error goes on. An error from insert() itself passes on without it.
        try {
            noteImported(schema, lastRow_, bound);
        } catch (...) {
            abandon();
            throw;
        }
        return n;
    }
    return logged([&](std::vector<HistoryEntry>& entries) {
        const qint64 n = insert();
        HistoryEntry& e = entries.emplace_back();
        e.action = action::Add;
        e.table = schema.name;
        e.key = bound[0];
        e.row = lastRow_;
        e.newValue = encodeRecord(namedValues(schema, bound));
        return n;
    });
}

// Adds a record under a row id the caller chooses. It needs a name that reaches the row id, so
// rowidOf raises an error for a table whose fields hide all three.
qint64 SqliteDatabase::insertRowAt(const QString& table, const QList<Value>& values, qint64 row) {
    writable();
    const Schema& schema = userSchema(table);
    const QString& rowid = rowidOf(schema);
    const std::vector<Value> bound = storedRecord(schema, values);
    return logged([&](std::vector<HistoryEntry>& entries) {
        // Looked up first, so that a taken row gives an error naming the table and the row instead
        // of SQLite's constraint message.
        if (countRows(schema, rowid + QStringLiteral(" = ?"), Value(row)) > 0)
            throw Error(
                Error::DuplicateKey,
                QStringLiteral("数据表 %1 的第 %2 行已经有记录。").arg(schema.name).arg(row));
        // The row id takes the first parameter and the fields follow: two values give
        // VALUES(?,?,?), with the fields bound at 2 and 3. One arg call fills in all the names, so
        // a "%2" inside a table name is not replaced in its turn.
        Statement s(db(), QStringLiteral("INSERT INTO %1(%2,%3) VALUES(?%4)")
                              .arg(quoted(schema.name), rowid, columnList(schema.fields),
                                   QStringLiteral(",?").repeated(values.size())));
        bindValue(s, 1, Value(row));
        for (size_t i = 0; i < bound.size(); ++i)
            bindValue(s, int(i) + 2, bound[i]);
        const qint64 n = run(db(), s);
        lastRow_ = row;
        HistoryEntry& e = entries.emplace_back();
        e.action = action::Add;
        e.table = schema.name;
        e.key = bound[0];
        e.row = row;
        e.newValue = encodeRecord(namedValues(schema, bound));
        return n;
    });
}

// Sets field f to v in the rows that meet the condition. The condition must hold exactly one "?",
// which takes bound; v must already be in stored form. With asRead, the change is made only if the
// field still holds the value the caller read.
qint64 SqliteDatabase::changeRows(const Schema& schema, int f, const Value& v,
                                  const QString& condition, const Value& bound,
                                  const Value* asRead) {
    return logged([&](std::vector<HistoryEntry>& entries) {
        // Read before the update, which overwrites the old values that the check and the history
        // need.
        const auto before = rowsWhere(schema, condition, bound);
        if (asRead) {
            const Value expected = storedValue(schema.fields[f], *asRead, Use::Compare);
            // Throws before anything is written. When no row matches, there is nothing to compare
            // and the update simply finds no row.
            for (const auto& [row, values] : before)
                if (!sameValue(values[size_t(f)], expected))
                    throw changedElsewhere(schema.name, schema.fields[0], values[0],
                                           schema.fields[f], values[size_t(f)]);
        }
        Statement& s =
            cached(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3")
                       .arg(quoted(schema.name), quoted(schema.fields[f].name), condition));
        // The "?" of SET stands before the one in the condition, so the new value is 1 and the
        // condition's value 2.
        bindValue(s, 1, v);
        bindValue(s, 2, bound);
        const qint64 n = run(db(), s);
        for (const auto& [row, values] : before) {
            // A row that already holds the value gets no entry. The count returned comes from the
            // statement, so it can be larger than the number of entries.
            if (sameValue(values[size_t(f)], v))
                continue;
            HistoryEntry& e = entries.emplace_back();
            e.action = action::Modify;
            e.table = schema.name;
            // A change to the first field changes the key itself: the entry carries the new key,
            // and the old one stays in oldValue.
            e.key = f == 0 ? v : values[0];
            e.row = row;
            e.field = schema.fields[f].name;
            e.oldValue = values[size_t(f)];
            e.newValue = v;
        }
        return n;
    });
}

qint64 SqliteDatabase::deleteRows(const Schema& schema, const QString& condition,
                                  const Value& bound) {
    return logged([&](std::vector<HistoryEntry>& entries) {
        // The whole records are read while they still exist, because each history entry keeps its
        // record in encoded form.
        const auto before = rowsWhere(schema, condition, bound);
        Statement& s =
            cached(QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoted(schema.name), condition));
        bindValue(s, 1, bound);
        const qint64 n = run(db(), s);
        for (const auto& [row, values] : before) {
            HistoryEntry& e = entries.emplace_back();
            e.action = action::Delete;
            e.table = schema.name;
            e.key = values[0];
            e.row = row;
            e.oldValue = encodeRecord(namedValues(schema, values));
        }
        return n;
    });
}

// Counts the rows that meet a condition with exactly one "?". The statement is shared through
// cached(), so it must be reset on every way out: SQLite refuses to bind to a statement that is
// still running, and an unfinished one would keep its read open.
qint64 SqliteDatabase::countRows(const Schema& schema, const QString& condition,
                                 const Value& bound) {
    Statement& s = cached(
        QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(quoted(schema.name), condition));
    bindValue(s, 1, bound);
    const int rc = sqlite3_step(s.get());
    const qint64 n = rc == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
    // Taken before the reset, which can change the error the connection reports.
    const int ext = sqlite3_extended_errcode(db());
    sqlite3_reset(s.get());
    sqlite3_clear_bindings(s.get());
    if (rc != SQLITE_ROW)
        fail(db(), ext);
    return n;
}

qint64 SqliteDatabase::updateField(const QString& table, const QString& field, const Value& value,
                                   const QString& keyField, const Value& key) {
    writable();
    const Schema& schema = userSchema(table);
    int f = requireField(schema, field);
    int k = requireField(schema, keyField);
    Value v = storedValue(schema.fields[f], value);
    // Checked here because SQLite can accept NULL in a primary key column.
    if (std::holds_alternative<std::monostate>(v) && schema.isPrimaryField(f))
        throw nullKey(schema.fields[f].name);
    // Converted for comparing, not for storing. A key that ends up as NULL matches no row, since
    // "= NULL" is never true in SQL.
    Value kv = storedValue(schema.fields[k], key, Use::Compare);
    return changeRows(schema, f, v, quoted(schema.fields[k].name) + QStringLiteral(" = ?"), kv);
}

qint64 SqliteDatabase::deleteWhere(const QString& table, const QString& field, const Value& value) {
    writable();
    const Schema& schema = userSchema(table);
    int f = requireField(schema, field);
    Value v = storedValue(schema.fields[f], value, Use::Compare);
    return deleteRows(schema, quoted(schema.fields[f].name) + QStringLiteral(" = ?"), v);
}

qint64 SqliteDatabase::deleteAll(const QString& table) {
    writable();
    const Schema& schema = userSchema(table);
    // The history gets a single entry with the number of records removed, not their contents,
    // unlike deleteRows, which keeps each record.
    return logged([&](std::vector<HistoryEntry>& entries) {
        Statement s(db(), QStringLiteral("DELETE FROM %1").arg(quoted(schema.name)));
        const qint64 n = run(db(), s);
        HistoryEntry& e = entries.emplace_back();
        e.action = action::Empty;
        e.table = schema.name;
        e.oldValue = n;
        return n;
    });
}

qint64 SqliteDatabase::updateFieldOfRow(const QString& table, const QString& field,
                                        const Value& value, qint64 row) {
    // Without a value read earlier there is nothing to compare, so the field is overwritten
    // whatever it holds now.
    return updateFieldOfRow(table, field, value, row, nullptr);
}

// Changes one field of the record with this row id, or nothing when no such row exists. A non-null
// asRead makes changeRows refuse if the field has changed since it was read.
qint64 SqliteDatabase::updateFieldOfRow(const QString& table, const QString& field,
                                        const Value& value, qint64 row, const Value* asRead) {
    writable();
    const Schema& schema = userSchema(table);
    const int f = requireField(schema, field);
    const Value v = storedValue(schema.fields[f], value);
    if (std::holds_alternative<std::monostate>(v) && schema.isPrimaryField(f))
        throw nullKey(schema.fields[f].name);
    return changeRows(schema, f, v, rowidOf(schema) + QStringLiteral(" = ?"), Value(row), asRead);
}

qint64 SqliteDatabase::deleteRow(const QString& table, qint64 row) {
    writable();
    const Schema& schema = userSchema(table);
    return deleteRows(schema, rowidOf(schema) + QStringLiteral(" = ?"), Value(row));
}

qint64 SqliteDatabase::lastInsertedRow() {
    db();
    // Set by insertRow and insertRowAt; updates and deletes here leave it alone.
    return lastRow_;
}

qint64 SqliteDatabase::countWhere(const QString& table, const QString& field, const Value& value) {
    // Only reads, so writable() is not called.
    const Schema& schema = userSchema(table);
    const int f = requireField(schema, field);
    return countRows(schema, quoted(schema.fields[f].name) + QStringLiteral(" = ?"),
                     storedValue(schema.fields[f], value, Use::Compare));
}

// The reference points into the schema and lives no longer than it does. Methods that find records
// by a field's value do not call this themselves, so they do not depend on a reachable row id.
const QString& SqliteDatabase::rowidOf(const Schema& schema) {
    if (schema.rowid.isEmpty())
        throw Error(Error::NoSuchField,
                    QStringLiteral("数据表 %1 的字段占用了 rowid、oid 和 _rowid_ 这三个名称，"
                                   "不能按行找到记录。")
                        .arg(schema.name));
    return schema.rowid;
}

} // namespace morvane::engine::sqlite
