/*
 * Nests transactions by counting levels in depth_: the outermost is a real SQLite transaction, the
 * inner ones are savepoints named by their level. When SQLite ends the transaction by itself, or a
 * commit or rollback fails, abandoned_ is set and stays until the outermost level has ended, so
 * that writable refuses further changes. inTransaction wraps a body in one level and drops the
 * cached structure afterwards.
 */
#include "engine/sqlite/database.h"

namespace morvane::engine::sqlite {

void SqliteDatabase::beginTrans() {
    noteAbandoned();
    if (abandoned_) {
        // Part of a transaction that is lost already: its end will say so.
        ++depth_;
        return;
    }
    if (depth_ == 0)
        forgetChain();
    else
        // A rollback to the savepoint must not take rows that an entry covers.
        flushImported();
    // The level being opened names the savepoint: with depth_ at 1 this is mv2, which commitTrans
    // releases when depth_ is 2.
    exec(db(), depth_ == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                           : QStringLiteral("SAVEPOINT mv%1").arg(depth_ + 1));
    ++depth_;
}

void SqliteDatabase::commitTrans() {
    if (depth_ <= 0)
        throw Error(Error::Io, QStringLiteral("没有开始的事务。"));
    noteAbandoned();
    if (abandoned_) {
        endLevel();
        throw abandonedError();
    }
    const QString sql =
        depth_ == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE mv%1").arg(depth_);
    // flushImported sits inside the try, so its failure abandons the transaction too.
    try {
        if (depth_ == 1)
            flushImported();
        exec(db(), sql);
    } catch (const Error&) {
        // Nothing of it may stay half done: roll the whole transaction back.
        abandon();
        endLevel();
        throw;
    }
    --depth_;
}

void SqliteDatabase::rollback() {
    if (depth_ <= 0 || !db_) {
        depth_ = 0;
        abandoned_ = false;
        return;
    }
    noteAbandoned();
    if (!abandoned_) {
        try {
            if (depth_ == 1) {
                exec(db(), QStringLiteral("ROLLBACK"));
            } else {
                exec(db(), QStringLiteral("ROLLBACK TO mv%1").arg(depth_));
                // ROLLBACK TO undoes the changes but keeps the savepoint; RELEASE removes it.
                exec(db(), QStringLiteral("RELEASE mv%1").arg(depth_));
            }
        } catch (const Error&) {
            abandon();
        }
    }
    endLevel();
    structureChanged();
    forgetChain();
}

void SqliteDatabase::closeConnection() {
    statements_.clear();
    if (db_) {
        sqlite3_close_v2(db_); // rolls back whatever is still open
        db_ = nullptr;
    }
    depth_ = 0;
    abandoned_ = false;
    names_.reset();
    schemas_.clear();
    forgetChain();
}

void SqliteDatabase::noteAbandoned() {
    // Autocommit is on only outside a transaction, so with a level open it shows that the
    // transaction is gone.
    if (depth_ > 0 && db_ && sqlite3_get_autocommit(db_))
        abandoned_ = true;
}

void SqliteDatabase::abandon() {
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    abandoned_ = true;
    structureChanged();
    forgetChain();
}

void SqliteDatabase::endLevel() {
    if (--depth_ <= 0) {
        depth_ = 0;
        abandoned_ = false;
    }
}

Error SqliteDatabase::abandonedError() {
    return Error(Error::Io, QStringLiteral("事务已经因为前面的错误而撤销，这一组修改都没有保存。"));
}

void SqliteDatabase::writable() {
    if (isReadOnly())
        throw Error(Error::ReadOnly, readOnlyReason_.isEmpty()
                                         ? QStringLiteral("数据库 %1 是只读的。").arg(path_)
                                         : QStringLiteral("数据库 %1 只能读取（%2），不能修改。")
                                               .arg(path_, readOnlyReason_));
    noteAbandoned();
    if (abandoned_)
        throw abandonedError();
}

void SqliteDatabase::inTransaction(const std::function<void()>& body) {
    beginTrans();
    try {
        body();
    } catch (...) {
        rollback();
        throw;
    }
    // Outside the try, because a commit that fails has already ended its own level.
    commitTrans();
    structureChanged();
}

} // namespace morvane::engine::sqlite
