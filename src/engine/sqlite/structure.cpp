/*
 * Changes the structure of tables in the SQLite store: creates and drops tables, adds, drops and
 * redefines fields, and makes indexes, keeping the real SQLite objects and the three catalogue
 * tables in step. Each change runs in one inTransaction body that calls knowChain first and hands
 * a history entry to record once tables and catalogue are written. Changes to an existing table's
 * fields or indexes read it through structureOf, then ask a rule function of structurerules for
 * the field's position or a refusal. Redefining a field goes through rebuild, which copies the
 * rows into a new table.
 */
#include "engine/sqlite/columns.h"
#include "engine/sqlite/database.h"
#include "engine/valuerules.h"

namespace morvane::engine::sqlite {

// Names, types and sizes are checked before the transaction opens, as they depend on the request
// alone. Whether the name is taken depends on the database, so that is asked inside.
void SqliteDatabase::createTable(const QString& name, const QList<FieldDef>& given) {
    writable();
    const QList<FieldDef> fields = newTableFields(name, given);
    QStringList columns;
    for (const FieldDef& f : fields)
        columns << quoted(f.name) + u' ' + columnType(f.type);
    inTransaction([&] {
        knowChain();
        if (tableDefPosition(name) >= 0)
            throw Error(Error::DuplicateName, QStringLiteral("数据表 %1 已经存在。").arg(name));
        exec(db(), QStringLiteral("CREATE TABLE %1(%2)").arg(quoted(name), columns.join(u',')));
        Statement t(db(), QStringLiteral("INSERT INTO %1(name, created, updated, attributes) "
                                         "VALUES(?, ?, ?, 0)")
                              .arg(quoted(TablesCatalogue)));
        t.bind(1, name);
        t.bind(2, nowText());
        t.bind(3, nowText());
        run(db(), t);
        // Positions count from 0 in the order given, which is also the order of the columns in
        // CREATE TABLE.
        for (int i = 0; i < fields.size(); ++i)
            insertFieldRow(name, i, fields[i]);
        HistoryEntry e = createTableEntry(name, fields);
        record(e);
    });
}

// Reads the table with schema and not structureOf, which throws for any table with a problem and
// would make a damaged one impossible to delete.
void SqliteDatabase::deleteTable(const QString& name) {
    writable();
    inTransaction([&] {
        knowChain();
        const Schema schema = this->schema(name);
        if (isCatalogue(schema.name))
            throw Error(Error::ReadOnly, QStringLiteral("不能删除系统表 %1。").arg(name));
        // A table that cannot be read can still go, since nothing else can
        // remove it: what of it is a table in the file, and its entries in
        // the catalogue; an object of another kind under its name stays.
        bool inFile = schema.problem.isEmpty();
        if (!inFile) {
            // The statement lives only in this block, so it is gone before DROP TABLE runs: SQLite
            // refuses to drop a table while a SELECT on the same connection is unfinished.
            Statement kind(db(), QStringLiteral("SELECT type FROM sqlite_schema WHERE name = ? "
                                                "COLLATE NOCASE AND type = 'table'"));
            kind.bind(1, schema.name);
            inFile = sqlite3_step(kind.get()) == SQLITE_ROW;
        }
        if (inFile)
            exec(db(), QStringLiteral("DROP TABLE %1").arg(quoted(schema.name)));
        for (const QString& catalogue : {TablesCatalogue, FieldsCatalogue, IndexesCatalogue}) {
            // The tables catalogue keeps the table's name in "name". In the other two "name" is
            // the field's or index's own name, and the table is in "tablename".
            QString column =
                catalogue == TablesCatalogue ? QStringLiteral("name") : QStringLiteral("tablename");
            Statement s(
                db(), QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(catalogue), column));
            s.bind(1, schema.name);
            run(db(), s);
        }
        // The schema was read before the drop, so the entry can still list the fields that are
        // gone.
        HistoryEntry e = dropTableEntry(schema);
        record(e);
        dropTableNotes(schema.name);
    });
}

// Adds the column in place, without a rebuild: ADD COLUMN puts it after the existing ones, and the
// catalogue position is chosen to be last as well.
void SqliteDatabase::appendField(const QString& table, const FieldDef& given) {
    writable();
    const FieldDef field = withOwnSize(given);
    checkFieldDef(field);
    inTransaction([&] {
        knowChain();
        const Schema schema = structureOf(table);
        checkNewField(schema, field);
        exec(db(), QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                       .arg(quoted(schema.name), quoted(field.name), columnType(field.type)));
        // One past the highest position, not the number of fields, because deleteField leaves
        // gaps. With positions 0, 1 and 3 the new field gets 4, where a count would give 3 again;
        // with no rows max is null and coalesce makes the result 0.
        Statement last(db(), QStringLiteral("SELECT coalesce(max(position), -1) + 1 FROM %1 "
                                            "WHERE tablename = ?")
                                 .arg(quoted(FieldsCatalogue)));
        last.bind(1, schema.name);
        if (sqlite3_step(last.get()) != SQLITE_ROW)
            fail(db(), sqlite3_extended_errcode(db()));
        const qint64 position = sqlite3_column_int64(last.get(), 0);
        // Ends the read, of which only one row was fetched, before the same catalogue is written.
        last = Statement();
        insertFieldRow(schema.name, position, field);
        touch(schema.name);
        HistoryEntry e = addFieldEntry(schema.name, field);
        record(e);
    });
}

void SqliteDatabase::deleteField(const QString& table, const QString& field) {
    writable();
    inTransaction([&] {
        knowChain();
        const Schema schema = structureOf(table);
        // Refuses an indexed field before any SQL runs; SQLite's DROP COLUMN would fail on one
        // too.
        const int i = deletableField(schema, field);
        // The spelling in the catalogue, which may differ in case from the caller's. The DELETE
        // below compares names exactly, so it needs this one.
        const QString& stored = schema.fields[i].name;
        exec(db(), QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                       .arg(quoted(schema.name), quoted(stored)));
        // Positions only order the fields: a gap left here is harmless.
        Statement del(db(), QStringLiteral("DELETE FROM %1 WHERE tablename = ? AND name = ?")
                                .arg(quoted(FieldsCatalogue)));
        del.bind(1, schema.name);
        del.bind(2, stored);
        run(db(), del);
        touch(schema.name);
        HistoryEntry e = deleteFieldEntry(schema.name, schema.fields[i]);
        record(e);
    });
}

// Handles a new name, type or size alike, by rebuilding the whole table. The steps depend on each
// other: rebuild drops the old table with its indexes, the catalogue rows then take the new name,
// and only after that are the indexes made again from those rows.
void SqliteDatabase::replaceField(const QString& table, const QString& field,
                                  const FieldDef& given) {
    writable();
    const FieldDef replacement = withOwnSize(given);
    checkFieldDef(replacement);
    inTransaction([&] {
        knowChain();
        const Schema schema = structureOf(table);
        const int i = replaceableField(schema, field, replacement);
        QList<FieldDef> fields = schema.fields;
        // A copy, as the next line overwrites this element, while the WHERE clauses and the
        // history entry still need the old definition.
        const FieldDef old = fields[i];
        fields[i] = replacement;
        rebuild(schema, fields, i);
        // The position is not updated: the field keeps its place in the table, and rebuild keeps
        // its column there too.
        Statement f(db(), QStringLiteral("UPDATE %1 SET name = ?, type = ?, size = ? "
                                         "WHERE tablename = ? AND name = ?")
                              .arg(quoted(FieldsCatalogue)));
        f.bind(1, replacement.name);
        f.bind(2, qint64(replacement.type));
        f.bind(3, qint64(replacement.size));
        f.bind(4, schema.name);
        f.bind(5, old.name);
        run(db(), f);
        // Must come before the indexes are read back below, or CREATE INDEX would name a column
        // that a rename has removed.
        Statement x(db(),
                    QStringLiteral("UPDATE %1 SET field = ? WHERE tablename = ? AND field = ?")
                        .arg(quoted(IndexesCatalogue)));
        x.bind(1, replacement.name);
        x.bind(2, schema.name);
        x.bind(3, old.name);
        run(db(), x);
        // The old table's indexes went with it: make them again.
        Statement ix(db(), QStringLiteral("SELECT id, field, isunique FROM %1 WHERE tablename = ?")
                               .arg(quoted(IndexesCatalogue)));
        ix.bind(1, schema.name);
        // The row id gives each index the same SQLite name as before. The isunique flag is enough
        // to choose UNIQUE, since createIndex sets it for primary keys as well.
        while (sqlite3_step(ix.get()) == SQLITE_ROW)
            exec(db(),
                 QStringLiteral("CREATE %1INDEX %2 ON %3(%4)")
                     .arg(sqlite3_column_int(ix.get(), 2) ? QStringLiteral("UNIQUE ") : QString(),
                          indexName(sqlite3_column_int64(ix.get(), 0)), quoted(schema.name),
                          quoted(ix.columnText(1))));
        touch(schema.name);
        HistoryEntry e = changeFieldEntry(schema.name, old, replacement);
        record(e);
    });
}

void SqliteDatabase::createIndex(const QString& table, const IndexDef& index) {
    writable();
    checkName(index.name, QStringLiteral("索引"));
    inTransaction([&] {
        knowChain();
        const Schema schema = structureOf(table);
        const int f = indexableField(schema, index);
        // The catalogue row goes in first because its row id supplies the index's name in SQLite.
        // Two tables can therefore each have an index with the same user-visible name, although
        // SQLite wants index names unique in the whole database.
        Statement s(db(), QStringLiteral("INSERT INTO %1(tablename, name, field, isprimary, "
                                         "isunique) VALUES(?, ?, ?, ?, ?)")
                              .arg(quoted(IndexesCatalogue)));
        s.bind(1, schema.name);
        s.bind(2, index.name);
        s.bind(3, schema.fields[f].name);
        s.bind(4, qint64(index.primary));
        // A primary key counts as unique whatever the caller set: primary true and unique false is
        // stored as 1 and 1.
        s.bind(5, qint64(index.primary || index.unique));
        run(db(), s);
        // Read straight after the insert, since a later insert on this connection would replace
        // the value.
        qint64 id = sqlite3_last_insert_rowid(db());
        exec(db(), QStringLiteral("CREATE %1INDEX %2 ON %3(%4)")
                       .arg(index.primary || index.unique ? QStringLiteral("UNIQUE ") : QString(),
                            indexName(id), quoted(schema.name), quoted(schema.fields[f].name)));
        if (index.primary) {
            // A UNIQUE index in SQLite accepts any number of nulls, so creating it does not prove
            // that a primary key is filled in; one null row is enough to refuse.
            Statement nulls(db(), QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL LIMIT 1")
                                      .arg(quoted(schema.name), quoted(schema.fields[f].name)));
            if (sqlite3_step(nulls.get()) == SQLITE_ROW)
                throw Error(Error::Io,
                            QStringLiteral("主键字段 %1 中有空值。").arg(schema.fields[f].name));
        }
        touch(schema.name);
        HistoryEntry e = createIndexEntry(schema.name, schema.fields[f].name, index);
        record(e);
    });
}

// The gate for changes to an existing table's fields and indexes. The catalogue must agree with
// the real columns because rebuild creates and copies only the fields the catalogue lists: a
// column missing there would vanish with the old table.
Schema SqliteDatabase::structureOf(const QString& table) {
    structureChanged();
    const Schema schema = userSchema(table);
    if (!schema.problem.isEmpty())
        throw unreadable(schema);
    if (!schema.matchesColumns())
        throw Error(Error::Damaged,
                    QStringLiteral("数据表 %1 的字段目录与表中的列（%2）不一致，"
                                   "结构没有修改。")
                        .arg(schema.name, schema.columns.join(QStringLiteral("、"))));
    return schema;
}

// fields is schema.fields with only the element at changed replaced, so one position means the
// same field on both sides. Any throw comes before the old table is dropped.
void SqliteDatabase::rebuild(const Schema& schema, const QList<FieldDef>& fields, int changed) {
    QStringList columns, placeholders, newNames;
    for (const auto& f : fields) {
        columns << quoted(f.name) + u' ' + columnType(f.type);
        placeholders << QStringLiteral("?");
        newNames << f.name;
    }
    // Clears a leftover table of this name, on which CREATE TABLE would fail.
    exec(db(), QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(RebuildTable)));
    exec(db(), QStringLiteral("CREATE TABLE %1(%2)").arg(quoted(RebuildTable), columns.join(u',')));
    // The row ids carry over where a name reaches them on both sides; else
    // the rows are copied in their stored order.
    const QString newRowid = rowidName(newNames);
    const bool keepRowids = !schema.rowid.isEmpty() && !newRowid.isEmpty();
    // The row id, when carried over, comes first in both statements and shifts the fields by one.
    // Result columns count from 0 and parameters from 1, so field 2 is read from column 3 and
    // bound to parameter 4.
    const int offset = keepRowids ? 1 : 0;
    Statement insert(db(),
                     QStringLiteral("INSERT INTO %1(%2%3) VALUES(%4%5)")
                         .arg(quoted(RebuildTable), keepRowids ? newRowid + u',' : QString(),
                              columnList(fields), keepRowids ? QStringLiteral("?,") : QString(),
                              placeholders.join(u',')));
    QString select = QStringLiteral("SELECT %1%2 FROM %3")
                         .arg(keepRowids ? schema.rowid + u',' : QString(),
                              columnList(schema.fields), quoted(schema.name));
    if (!schema.rowid.isEmpty())
        select += QStringLiteral(" ORDER BY ") + schema.rowid;
    Statement read(db(), select);
    const FieldDef& from = schema.fields[changed];
    const FieldDef& to = fields[changed];
    // Looked up in the old schema, whose indexes still go by the old field name.
    const bool key = schema.isPrimaryField(changed);
    QStringList refused;
    qint64 refusedCount = 0;
    int rc;
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
        sqlite3_stmt* st = read.get();
        if (keepRowids)
            sqlite3_bind_int64(insert.get(), 1, sqlite3_column_int64(st, 0));
        bool ok = true;
        for (int c = 0; c < fields.size(); ++c) {
            if (c != changed) {
                // Unchanged fields are passed on as SQLite holds them, with no conversion that
                // could alter or refuse them.
                sqlite3_bind_value(insert.get(), c + 1 + offset,
                                   sqlite3_column_value(st, c + offset));
                continue;
            }
            const Value stored = columnValue(st, c + offset, from.type);
            // Outside the try, so an empty key ends the copy at once and is not counted among the
            // refused values.
            if (key && std::holds_alternative<std::monostate>(stored))
                throw nullKey(to.name);
            try {
                bindValue(insert, c + 1 + offset, convertedStoredValue(from, to, stored));
            } catch (const Error&) {
                // Every refusal is counted but only the first five are kept as examples: with 7
                // bad values the message gives the number 7 and shows 5.
                if (refused.size() < 5) {
                    refused << cellQText(columnCell(st, c + offset, from.type));
                }
                ++refusedCount;
                ok = false;
            }
        }
        // After the first refusal nothing more is inserted, as the copy will be thrown away; the
        // loop reads on only to complete the count.
        if (ok && refusedCount == 0)
            run(db(), insert);
    }
    if (rc != SQLITE_DONE)
        fail(db(), sqlite3_extended_errcode(db()));
    if (refusedCount > 0)
        throw unconvertibleValues(from.name, refusedCount, refused);
    // Both statements are released before the tables they use are dropped and renamed.
    read = Statement();
    insert = Statement();
    exec(db(), QStringLiteral("DROP TABLE %1").arg(quoted(schema.name)));
    exec(db(), QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                   .arg(quoted(RebuildTable), quoted(schema.name)));
}

void SqliteDatabase::insertFieldRow(const QString& table, qint64 position, const FieldDef& f) {
    Statement s(db(), QStringLiteral("INSERT INTO %1(tablename, position, name, type, size) "
                                     "VALUES(?, ?, ?, ?, ?)")
                          .arg(quoted(FieldsCatalogue)));
    s.bind(1, table);
    s.bind(2, position);
    s.bind(3, f.name);
    s.bind(4, qint64(f.type));
    s.bind(5, qint64(f.size));
    run(db(), s);
}

// Expects the name as stored, because the comparison is exact; callers pass schema.name.
void SqliteDatabase::touch(const QString& table) {
    Statement s(
        db(),
        QStringLiteral("UPDATE %1 SET updated = ? WHERE name = ?").arg(quoted(TablesCatalogue)));
    s.bind(1, nowText());
    s.bind(2, table);
    run(db(), s);
}

} // namespace morvane::engine::sqlite
