#include "engine/sqlite/database.h"
#include "engine/sqlite/sqlitedatabase.h"

#include <QFile>
#include <QFileInfo>

namespace morvane::engine::sqlite {

namespace {

sqlite3* openConnection(const QString& path, int flags) {
    sqlite3* db = nullptr;
    // A connection is used by one thread at a time: SQLite's own mutex on it
    // would only cost time on every call.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    // A file can hold more than tables; none of it may run here or turn a
    // name into data: no triggers, no views, no double-quoted strings.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    return db;
}

// Readers and a writer in different programs do not wait for each other in
// write-ahead logging; a file that cannot switch (read-only) keeps its journal.
void preferWriteAheadLog(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
}

QString fullPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

QDateTime fileCreated(const QString& path) {
    QFileInfo info(path);
    QDateTime t = info.birthTime();
    if (!t.isValid())
        t = info.lastModified();
    return QDateTime::fromString(t.toString(u"yyyy-MM-dd hh:mm:ss"), u"yyyy-MM-dd hh:mm:ss");
}

} // namespace

} // namespace morvane::engine::sqlite

namespace morvane::engine {

using namespace sqlite;

std::unique_ptr<Database> openSqliteDatabase(const QString& path) {
    auto notADatabase = [&] {
        return Error(Error::NotADatabase, QStringLiteral("不是可以打开的数据库：%1").arg(path));
    };
    sqlite3* db = openConnection(path, SQLITE_OPEN_READWRITE);
    if (!db)
        throw notADatabase();
    auto database = std::make_unique<SqliteDatabase>(db, fullPath(path));
    // The file must be one of ours: the mark, and the catalogue readable.
    Statement id(db, QStringLiteral("PRAGMA application_id"));
    if (sqlite3_step(id.get()) != SQLITE_ROW || sqlite3_column_int(id.get(), 0) != ApplicationId)
        throw notADatabase();
    try {
        database->tableDefCount();
    } catch (const Error&) {
        throw notADatabase();
    }
    preferWriteAheadLog(db);
    database->setCreated(fileCreated(path));
    return database;
}

std::unique_ptr<Database> createSqliteDatabase(const QString& path) {
    auto cannotCreate = [&](const QString& why) {
        return Error(Error::CannotCreate, QStringLiteral("不能建立数据库 %1：%2").arg(path, why));
    };
    if (path.isEmpty())
        throw cannotCreate(QStringLiteral("没有给出文件名"));
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw cannotCreate(QStringLiteral("文件已经存在"));
    sqlite3* db = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db)
        throw cannotCreate(QStringLiteral("无法写入"));
    try {
        exec(db, QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId));
        exec(db, QStringLiteral("BEGIN"));
        exec(db, QStringLiteral("CREATE TABLE %1(name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                                "created TEXT NOT NULL, updated TEXT NOT NULL, attributes INTEGER "
                                "NOT NULL DEFAULT 0)")
                     .arg(quoted(TablesCatalogue)));
        exec(db, QStringLiteral("CREATE TABLE %1(tablename TEXT NOT NULL COLLATE NOCASE, position "
                                "INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, size "
                                "INTEGER NOT NULL, PRIMARY KEY(tablename, position))")
                     .arg(quoted(FieldsCatalogue)));
        exec(db,
             QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY, tablename TEXT NOT NULL "
                            "COLLATE NOCASE, name TEXT NOT NULL, field TEXT NOT NULL, isprimary "
                            "INTEGER NOT NULL, isunique INTEGER NOT NULL)")
                 .arg(quoted(IndexesCatalogue)));
        exec(db, QStringLiteral("COMMIT"));
        preferWriteAheadLog(db);
    } catch (const Error& e) {
        sqlite3_close_v2(db);
        QFile::remove(path);
        throw cannotCreate(e.message());
    }
    auto database = std::make_unique<SqliteDatabase>(db, fullPath(path));
    database->setCreated(fileCreated(path));
    return database;
}

} // namespace morvane::engine
