/*
 * Stores texts about tables, one for each table and kind. In an SQLite file they live in a table
 * of their own, which is looked for before each use because a file may not have it. The functions
 * at the end pick the path by the database's class: SQLite goes to the methods here, anything else
 * to the server functions.
 */
#include "engine/postgres/postgresdatabase.h"
#include "engine/sqlite/database.h"
#include "engine/tablenotes.h"

namespace morvane::engine::sqlite {

namespace {

// The notes' table is made with the first note, so that files which never
// had one stay as they were.
bool hasNotesTable(sqlite3* db) {
    Statement s(db,
                QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?"));
    s.bind(1, NotesTable);
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

} // namespace

// A missing notes table, a missing note and an unknown table all give an empty text.
QString SqliteDatabase::tableNote(const QString& table, const QString& kind) {
    if (!hasNotesTable(db()))
        return {};
    Statement s(db(), QStringLiteral("SELECT body FROM %1 WHERE tablename = ? COLLATE NOCASE "
                                     "AND kind = ?")
                          .arg(quoted(NotesTable)));
    s.bind(1, table);
    s.bind(2, kind);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW)
        return s.columnText(0);
    if (rc != SQLITE_DONE)
        fail(db(), sqlite3_extended_errcode(db()));
    return {};
}

void SqliteDatabase::setTableNote(const QString& table, const QString& kind, const QString& text) {
    writable();
    beginTrans();
    try {
        // Checked inside the transaction, so a note is not stored for a table that the catalogue
        // does not list.
        if (tableDefPosition(table) < 0)
            throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(table));
        if (!hasNotesTable(db()))
            exec(db(), QStringLiteral("CREATE TABLE %1(tablename TEXT NOT NULL, kind TEXT NOT "
                                      "NULL, body TEXT NOT NULL, "
                                      "PRIMARY KEY(tablename COLLATE NOCASE, kind))")
                           .arg(quoted(NotesTable)));
        // The old note goes first, because the primary key allows one row for a table and kind.
        // Names compare without case, so a note for "orders" replaces one for "Orders".
        Statement drop(db(), QStringLiteral("DELETE FROM %1 WHERE tablename = ? COLLATE NOCASE "
                                            "AND kind = ?")
                                 .arg(quoted(NotesTable)));
        drop.bind(1, table);
        drop.bind(2, kind);
        run(db(), drop);
        // An empty text ends here, with the old note deleted and none put in its place.
        if (!text.isEmpty()) {
            Statement put(db(), QStringLiteral("INSERT INTO %1(tablename, kind, body) "
                                               "VALUES(?, ?, ?)")
                                    .arg(quoted(NotesTable)));
            put.bind(1, table);
            put.bind(2, kind);
            put.bind(3, text);
            run(db(), put);
        }
    } catch (...) {
        // Brings the old note back, and undoes the notes table too if it was made in this call.
        rollback();
        throw;
    }
    commitTrans();
}

// Removes the notes of every kind. It opens no transaction itself, so a caller that needs this
// undone with other work must have one open.
void SqliteDatabase::dropTableNotes(const QString& table) {
    if (!hasNotesTable(db()))
        return;
    Statement s(db(), QStringLiteral("DELETE FROM %1 WHERE tablename = ? COLLATE NOCASE")
                          .arg(quoted(NotesTable)));
    s.bind(1, table);
    run(db(), s);
}

} // namespace morvane::engine::sqlite

namespace morvane::engine {

QString tableNote(Database& db, const QString& table, const QString& kind) {
    if (auto* native = dynamic_cast<sqlite::SqliteDatabase*>(&db))
        return native->tableNote(table, kind);
    QString text;
    // The text stays empty unless the server function fills it in.
    serverTableNote(db, table, kind, text);
    return text;
}

void setTableNote(Database& db, const QString& table, const QString& kind, const QString& text) {
    if (auto* native = dynamic_cast<sqlite::SqliteDatabase*>(&db)) {
        native->setTableNote(table, kind, text);
        return;
    }
    if (setServerTableNote(db, table, kind, text))
        return;
    // Clearing a note where none can be kept is no error; only a text that would be lost is
    // refused.
    if (!text.isEmpty())
        throw Error(
            Error::ReadOnly,
            QStringLiteral("数据库 %1 不能保存数据表 %2 的检查规则。").arg(db.name(), table));
}

} // namespace morvane::engine
