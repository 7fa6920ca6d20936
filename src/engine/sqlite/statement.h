#pragma once

#include "engine/engine.h"

#include <QString>
#include <sqlite3.h>
#include <utility>

// The SQLite side of the native store: statements and what SQLite reports.
namespace morvane::engine::sqlite {

// An identifier in double quotes, inner quotes doubled.
QString quoted(const QString& identifier);

// Turns what SQLite reports into the engine's error, in words the user can act on.
Error errorFor(sqlite3* db, int rc);
[[noreturn]] void fail(sqlite3* db, int rc);

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const QString& sql) {
        const QByteArray utf8 = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK)
            fail(db, sqlite3_extended_errcode(db));
    }
    Statement(Statement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
    Statement& operator=(Statement&& o) noexcept {
        std::swap(stmt_, o.stmt_);
        return *this;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

    void bind(int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(stmt_, i, v); }
    QString columnText(int i) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)),
                                 sqlite3_column_bytes(stmt_, i));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL text without results; raises the engine's error when it fails.
void exec(sqlite3* db, const QString& sql);
// Runs a statement to its end; returns the number of rows it changed.
qint64 run(sqlite3* db, Statement& s);
void bindValue(Statement& s, int index, const Value& b);

} // namespace morvane::engine::sqlite
