#include "engine/sqlite/database.h"
#include "engine/sqlite/sqlitedatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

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

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

// Why the file cannot be written where it is, or empty when it can: the file
// and its folder (where the log files go) must both be writable.
QString readOnlyReason(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    for (const QString& p : {path, folder}) {
        if (::access(local(p).constData(), W_OK) == 0)
            continue;
        if (errno == EROFS)
            return QStringLiteral("所在的磁盘或分区只能读取");
        return p == path ? QStringLiteral("没有写入该文件的权限")
                         : QStringLiteral("没有写入文件夹 %1 的权限").arg(folder);
    }
    return {};
}

// The URI of a file with query parameters; the path's own "?", "#" and "%"
// are escaped.
QByteArray fileUri(const QString& path, const char* query) {
    return "file:" + QUrl::toPercentEncoding(path, "/") + '?' + query;
}

// Whether a log file beside the database holds changes not yet in the file.
bool hasPendingLog(const QString& path) {
    const QFileInfo wal(path + QStringLiteral("-wal"));
    return wal.exists() && wal.size() > 0;
}

// The shared-memory index beside a database is left behind, read-only, by a
// program of another user that has ended: nobody holds its lock. A live
// program's index is never touched.
bool staleReadOnlyIndex(const QString& path) {
    const QByteArray shm = local(path + QStringLiteral("-shm"));
    if (::access(shm.constData(), F_OK) != 0 || ::access(shm.constData(), W_OK) == 0)
        return false;
    const int fd = ::open(shm.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Every program using the index holds a read lock on its byte 128.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    const bool unused = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
    ::close(fd);
    return unused;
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
    const auto failure = [&](const QString& why) {
        return Error(Error::NotADatabase, QStringLiteral("%1：%2").arg(why, path));
    };
    const QString readOnly = readOnlyReason(path);
    bool exclusive = false;
    if (readOnly.isEmpty() && staleReadOnlyIndex(path)) {
        // Removed, it is made again; where it cannot be removed, the log's
        // index is kept in memory instead, and the file locked meanwhile.
        exclusive = !QFile::remove(path + QStringLiteral("-shm"));
    }
    sqlite3* db = nullptr;
    if (readOnly.isEmpty()) {
        db = openConnection(path, SQLITE_OPEN_READWRITE);
    } else {
        // Read-only: with the log's index when one is there or can be made,
        // otherwise as a file nothing changes.
        db = openConnection(QString::fromUtf8(fileUri(path, "mode=ro")),
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (db && sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr,
                               nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            db = nullptr;
            // A log holding changes would be passed over: those changes are
            // not shown as if they had never been made.
            if (hasPendingLog(path))
                throw failure(QStringLiteral("数据库%1，而它的日志文件中还有没有写入数据库的修改，"
                                             "只读打开会缺少这些修改；请把数据库连同 -wal "
                                             "文件复制到可以写入的文件夹后再打开")
                                  .arg(readOnly));
            db = openConnection(QString::fromUtf8(fileUri(path, "immutable=1")),
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        }
    }
    if (!db)
        throw failure(QStringLiteral("无法打开数据库文件"));
    if (exclusive)
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    auto database = std::make_unique<SqliteDatabase>(db, fullPath(path));
    // The file must be one of ours: the mark, and the catalogue readable.
    Statement id(db, QStringLiteral("PRAGMA application_id"));
    const int rc = sqlite3_step(id.get());
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        throw failure(QStringLiteral("数据库正被另一个程序锁定"));
    if (rc != SQLITE_ROW) {
        const int code = sqlite3_extended_errcode(db) & 0xff;
        throw failure(code == SQLITE_NOTADB    ? QStringLiteral("不是数据库文件")
                      : code == SQLITE_CORRUPT ? QStringLiteral("数据库文件已经损坏")
                                               : QStringLiteral("无法读取数据库文件（%1）")
                                                     .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    if (sqlite3_column_int(id.get(), 0) != ApplicationId)
        throw failure(QStringLiteral("不是本程序的数据库文件"));
    try {
        database->tableDefCount();
    } catch (const Error& e) {
        throw failure(QStringLiteral("数据库的目录表无法读取（%1）").arg(e.message()));
    }
    if (readOnly.isEmpty())
        preferWriteAheadLog(db);
    else
        database->setReadOnlyReason(readOnly);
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
