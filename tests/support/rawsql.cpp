/*
 * Runs SQL on a database file over a direct SQLite connection and builds the renaming of tables on
 * top of it. craftTableWithFileField lets the engine make the table, then has renameTableRaw
 * change its name through execRawSql. Each execRawSql call opens and closes its own connection, so
 * no state is kept between calls.
 */
#include "support/rawsql.h"

#include "db/fieldattributes.h"
#include "engine/engine.h"

#include <QFile>
#include <sqlite3.h>

namespace morvane::test {

bool execRawSql(const QString& databasePath, const QString& sql, QString* error) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error and not a new, empty database.
    if (sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        // SQLite usually hands out a handle even when opening fails, so it is closed here too,
        // once its message has been read.
        sqlite3_close_v2(db);
        return false;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close_v2(db);
    return rc == SQLITE_OK;
}

bool renameTableRaw(const QString& databasePath, const QString& from, const QString& to) {
    // Doubling the quote keeps it inside the SQL text: a'b becomes 'a''b'. identifier does the
    // same with double quotes.
    auto literal = [](QString text) {
        return u'\'' + text.replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'';
    };
    auto identifier = [](QString text) {
        return u'"' + text.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    };
    // If a statement fails, sqlite3_exec stops before COMMIT and closing the connection rolls the
    // transaction back, so the table and its catalogue rows still agree.
    const QString sql =
        QStringLiteral("BEGIN;"
                       "ALTER TABLE %1 RENAME TO %2;"
                       "UPDATE MSysMorvaneTables SET name = %4 WHERE name = %3;"
                       "UPDATE MSysMorvaneFields SET tablename = %4 WHERE tablename = %3;"
                       "UPDATE MSysMorvaneIndexes SET tablename = %4 WHERE tablename = %3;"
                       "COMMIT;")
            .arg(identifier(from), identifier(to), literal(from), literal(to));
    return execRawSql(databasePath, sql);
}

bool craftTableWithFileField(const QString& databasePath, const QString& name, int records) {
    const QString plain = QStringLiteral("crafted_plain");
    try {
        auto db = engine::Workspace().openDatabase(databasePath);
        db->createTable(plain, {{QStringLiteral("ID"), engine::Text, 16},
                                {QStringLiteral("f"), engine::Text, 20}});
        for (int i = 1; i <= records; ++i)
            db->insertRow(plain, {QString::number(i), QStringLiteral("1")});
    } catch (const engine::Error&) {
        return false;
    }
    const FieldInfo file{QStringLiteral("f"), engine::Text, 20, {}, FileFlag, {}};
    return renameTableRaw(databasePath, plain, name) &&
           WriteFieldAttribute(databasePath, name, file);
}

} // namespace morvane::test
