/*
 * Serves both ends of copying a whole database. On the source, beginReading() and endReading()
 * hold one read transaction open, so everything read in between comes from the same state, and
 * tableNotes() lists the notes. On the destination, copyInTable() has to come before
 * copyInRecords(), which looks the table up by name. Records go in under their old stored row
 * numbers, and history entries with their old ids and hashes.
 */
#include "engine/sqlite/database.h"

namespace morvane::engine::sqlite {

namespace {

// The name is bound as a value, so it needs no quoting, and it matches only in exactly the stored
// spelling.
bool hasTable(sqlite3* db, const QString& name) {
    Statement s(db,
                QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"));
    s.bind(1, name);
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

} // namespace

QList<TableNote> SqliteDatabase::tableNotes() {
    QList<TableNote> notes;
    if (!hasTable(db(), NotesTable))
        return notes;
    Statement s(db(), QStringLiteral("SELECT tablename, kind, body FROM %1 ORDER BY rowid")
                          .arg(quoted(NotesTable)));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        notes << TableNote{s.columnText(0), s.columnText(1), s.columnText(2)};
    // Any code but a row ends the loop, so only SQLITE_DONE shows that the list is complete.
    if (rc != SQLITE_DONE)
        fail(db(), sqlite3_extended_errcode(db()));
    return notes;
}

void SqliteDatabase::beginReading() {
    // A deferred transaction takes its snapshot at the first read and keeps
    // it; in the file's write-ahead log it keeps no writer waiting.
    if (depth_ > 0 || reading_)
        return;
    exec(db(), QStringLiteral("BEGIN"));
    reading_ = true;
}

// Does nothing unless beginReading() opened the transaction, so one begun by beginTrans() stays
// open. It tests db_ itself because db() raises once the database is closed.
void SqliteDatabase::endReading() {
    if (!reading_ || !db_)
        return;
    reading_ = false;
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

void SqliteDatabase::copyInTable(const TableDef& def) {
    createTable(def.name, def.fields);
    for (const IndexDef& index : def.indexes)
        createIndex(def.name, index);
    Statement s(db(), QStringLiteral("UPDATE %1 SET created = ?, updated = ?, attributes = ? "
                                     "WHERE name = ?")
                          .arg(quoted(TablesCatalogue)));
    s.bind(1, def.dateCreated.toString(u"yyyy-MM-dd hh:mm:ss"));
    s.bind(2, def.lastUpdated.toString(u"yyyy-MM-dd hh:mm:ss"));
    s.bind(3, qint64(def.attributes));
    s.bind(4, def.name);
    run(db(), s);
    structureChanged();
}

// records[r] is stored as row rows[r], so rows needs an entry for each record. For two fields the
// statement takes "?,?,?": the row number is parameter 1 and values[i] is parameter i + 2.
void SqliteDatabase::copyInRecords(const QString& table, const QList<qint64>& rows,
                                   const QList<QList<Value>>& records) {
    writable();
    const Schema& schema = userSchema(table);
    Statement s(db(), QStringLiteral("INSERT INTO %1(%2,%3) VALUES(?%4)")
                          .arg(quoted(schema.name), rowidOf(schema), columnList(schema.fields),
                               QStringLiteral(",?").repeated(schema.fields.size())));
    for (qsizetype r = 0; r < records.size(); ++r) {
        const QList<Value>& values = records[r];
        checkValueCount(schema, values.size());
        bindValue(s, 1, Value(rows[r]));
        for (qsizetype i = 0; i < values.size(); ++i)
            bindValue(s, int(i) + 2, values[i]);
        run(db(), s);
    }
}

void SqliteDatabase::copyInNote(const TableNote& note) {
    setTableNote(note.table, note.kind, note.body);
}

void SqliteDatabase::copyInHistory(const QList<HistoryEntry>& entries) {
    writable();
    ensureHistory();
    // ensureHistory() may just have written entries of its own for tables already filled. Deleting
    // after it leaves only the entries given.
    exec(db(), QStringLiteral("DELETE FROM %1").arg(quoted(HistoryTable)));
    Statement s(db(),
                QStringLiteral("INSERT INTO %1 VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(quoted(HistoryTable)));
    for (const HistoryEntry& e : entries) {
        bindHistoryEntry(s, e);
        run(db(), s);
    }
    // The next change reads where the chain now ends.
    chainKnown_ = false;
}

} // namespace morvane::engine::sqlite
