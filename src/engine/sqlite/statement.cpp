/*
 * Wraps SQLite calls and turns their failures into the engine's Error. exec and run end in fail,
 * which throws what errorFor builds from the result code and the connection's current message.
 */
#include "engine/sqlite/statement.h"

namespace morvane::engine::sqlite {

QString quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

Error errorFor(sqlite3* db, int rc) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    // The low byte is the primary code: 2067, a unique constraint, gives 19, SQLITE_CONSTRAINT.
    // Callers must pass the extended code, or a duplicate cannot be told from other constraint
    // errors, which end as Io below.
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            return Error(Error::DuplicateKey,
                         QStringLiteral("主键或唯一索引中出现重复的值，记录未能保存。"));
        break;
    case SQLITE_READONLY:
        return Error(Error::ReadOnly, QStringLiteral("数据库是只读的：%1").arg(message));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error(Error::InUse,
                     QStringLiteral("数据库正被另一个程序使用，请稍后再试。（%1）").arg(message));
    case SQLITE_FULL:
        return Error(Error::DiskFull,
                     QStringLiteral("磁盘已满，修改没有保存。（%1）").arg(message));
    case SQLITE_IOERR:
        return Error(Error::Io,
                     QStringLiteral("读写数据库文件出错，修改没有保存。（%1）").arg(message));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Error(Error::Damaged, QStringLiteral("数据库文件已经损坏：%1").arg(message));
    default:
        break;
    }
    return Error(Error::Io, message);
}

[[noreturn]] void fail(sqlite3* db, int rc) {
    throw errorFor(db, rc);
}

void exec(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        fail(db, sqlite3_extended_errcode(db));
}

qint64 run(sqlite3* db, Statement& s) {
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    // Saved before the reset, which may replace it. The reset comes before fail, so a cached
    // statement is ready for its next use even after an error.
    int ext = sqlite3_extended_errcode(db);
    sqlite3_reset(s.get());
    sqlite3_clear_bindings(s.get());
    if (rc != SQLITE_DONE)
        fail(db, ext);
    // Counts the latest INSERT, UPDATE or DELETE on the connection; a statement of another kind
    // leaves the earlier figure standing.
    return sqlite3_changes64(db);
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so b need not outlive the
// call; a value of none of the four types is bound as NULL.
void bindValue(Statement& s, int index, const Value& b) {
    sqlite3_stmt* st = s.get();
    if (auto i = std::get_if<qint64>(&b))
        sqlite3_bind_int64(st, index, *i);
    else if (auto d = std::get_if<double>(&b))
        sqlite3_bind_double(st, index, *d);
    else if (auto t = std::get_if<QString>(&b))
        s.bind(index, *t);
    else if (auto bytes = std::get_if<QByteArray>(&b))
        sqlite3_bind_blob(st, index, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(st, index);
}

} // namespace morvane::engine::sqlite
