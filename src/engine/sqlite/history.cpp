/*
 * Keeps a history of changes in a table of the database, each entry's hash made with the hash of
 * the one before. logged() runs a change and then passes its entries to record(), which numbers,
 * stamps, hashes and inserts them in one transaction. lastId_ and lastHash_ hold the end of the
 * chain and count only while chainKnown_ is set; knowChain() reads them again when it is not.
 * Imported rows gather in imported_ and become a single entry, written before the next one. The
 * rest reads the history back, writes backups, checks a file's integrity and makes change marks.
 */
#include "engine/addrows.h"
#include "engine/historyparts.h"
#include "engine/sqlite/columns.h"
#include "engine/sqlite/database.h"
#include "engine/sqlite/sqlitedatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

namespace morvane::engine::sqlite {

namespace {

// A value as SQLite holds it, whatever the column's declared type.
Value rawValue(sqlite3_stmt* st, int column) {
    // Text keeps columnValue from turning a stored integer into a double, as it does for Single
    // and Double: a stored 5 comes back as the integer 5.
    return columnValue(st, column, Text);
}

} // namespace

// lastId_ and lastHash_ may stay stale here, since knowChain() sets them again before record()
// uses them. With change_ at 0 the next entry starts a new change.
void SqliteDatabase::forgetChain() {
    chainKnown_ = false;
    change_ = 0;
    // Whatever the pending entry of added rows covered went with the transaction.
    imported_.reset();
}

void SqliteDatabase::ensureHistory() {
    Statement probe(db(), QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                                         "name = ?"));
    probe.bind(1, HistoryTable);
    const int rc = sqlite3_step(probe.get());
    if (rc == SQLITE_ROW)
        return;
    if (rc != SQLITE_DONE)
        fail(db(), sqlite3_extended_errcode(db()));
    probe = Statement();
    // The values keep the type they were stored with: no declared type.
    exec(db(),
         QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY, change INTEGER NOT NULL, "
                        "time TEXT NOT NULL, user TEXT NOT NULL, program TEXT NOT NULL, "
                        "action TEXT NOT NULL, cause TEXT NOT NULL, tablename TEXT NOT NULL, "
                        "key, row INTEGER, field TEXT NOT NULL, old, new, hash BLOB NOT NULL)")
             .arg(quoted(HistoryTable)));
    // A new table starts the chain at id 1 with an empty previous hash. Marking it known now lets
    // the record() calls below go on without reading the table.
    chainKnown_ = true;
    lastId_ = 0;
    lastHash_.clear();
    // The records that are there already have no entry: the history notes
    // how far each table's rows reached, as a change of its own.
    const qint64 change = change_;
    // At 0, the first entry written below gives its id to all of them as their change number. With
    // two filled tables the entries get ids 1 and 2, both with change 1. The caller's number is
    // put back at the end.
    change_ = 0;
    for (const QString& name : tableNames()) {
        if (isCatalogue(name) || !schema(name).problem.isEmpty())
            continue;
        const Schema& s = schema(name);
        // For a table whose rowid has no usable name, max(NULL) yields NULL and the entry's row
        // becomes -1.
        Statement count(
            db(), QStringLiteral("SELECT count(*), max(%1) FROM %2")
                      .arg(s.rowid.isEmpty() ? QStringLiteral("NULL") : s.rowid, quoted(s.name)));
        if (sqlite3_step(count.get()) != SQLITE_ROW)
            fail(db(), sqlite3_extended_errcode(db()));
        const qint64 n = sqlite3_column_int64(count.get(), 0);
        if (n == 0)
            continue;
        // A table holding rows 1, 2 and 7 gets an entry with row 7 and new value 3. Empty tables
        // get none.
        HistoryEntry e;
        e.action = action::Start;
        e.table = s.name;
        e.row = sqlite3_column_type(count.get(), 1) == SQLITE_NULL
                    ? -1
                    : sqlite3_column_int64(count.get(), 1);
        e.newValue = n;
        record(e);
    }
    change_ = change;
}

void SqliteDatabase::knowChain() {
    if (historyOn_ && !chainKnown_) {
        ensureHistory();
        // Still unknown means the history table was there already, so the chain goes on from its
        // newest entry. When ensureHistory() has just made the table, it has set the end of the
        // chain itself.
        if (!chainKnown_) {
            Statement last(db(), QStringLiteral("SELECT id, hash FROM %1 ORDER BY id DESC LIMIT 1")
                                     .arg(quoted(HistoryTable)));
            const int rc = sqlite3_step(last.get());
            if (rc == SQLITE_ROW) {
                lastId_ = sqlite3_column_int64(last.get(), 0);
                lastHash_ = QByteArray(static_cast<const char*>(sqlite3_column_blob(last.get(), 1)),
                                       sqlite3_column_bytes(last.get(), 1));
            } else if (rc == SQLITE_DONE) {
                // A history table without entries, as copyInHistory() leaves it when given an
                // empty list, starts again at id 1.
                lastId_ = 0;
                lastHash_.clear();
            } else {
                fail(db(), sqlite3_extended_errcode(db()));
            }
            chainKnown_ = true;
        }
    }
}

// The INSERT statements that use this name no columns, so position alone decides where a value
// lands. A column added to the table must be added here and in the VALUES lists of record() and
// copyInHistory().
void SqliteDatabase::bindHistoryEntry(Statement& s, const HistoryEntry& e) {
    bindValue(s, 1, e.id);
    bindValue(s, 2, e.change);
    s.bind(3, e.time);
    s.bind(4, e.user);
    s.bind(5, e.program);
    s.bind(6, e.action);
    s.bind(7, e.cause);
    s.bind(8, e.table);
    bindValue(s, 9, e.key);
    bindValue(s, 10, e.row);
    s.bind(11, e.field);
    bindValue(s, 12, e.oldValue);
    bindValue(s, 13, e.newValue);
    bindValue(s, 14, e.hash);
}

// The caller sets the action, table, key, row, field and values; everything else is filled in
// here, over whatever the entry held. With the history off the entry is left as it was.
void SqliteDatabase::record(HistoryEntry& e) {
    if (!historyOn_)
        return;
    // The entries keep the order of the changes.
    if (imported_)
        flushImported();
    knowChain();
    e.id = lastId_ + 1;
    // The first entry of a change lends it its id. After entry 41, a change with two entries
    // writes ids 42 and 43, both with change 42.
    if (change_ == 0)
        change_ = e.id;
    e.change = change_;
    if (const qint64 now = QDateTime::currentSecsSinceEpoch(); now != timeSecond_) {
        timeSecond_ = now;
        timeText_ = QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate);
    }
    e.time = timeText_;
    e.user = historyUser();
    e.program = historyProgram();
    e.cause = cause_;
    // The hash comes after the other fields are set, so that it is made from the entry as it will
    // be stored. Passing lastHash_ ties it to the entry before.
    e.hash = entryHash(e, lastHash_);
    static const QString insert =
        QStringLiteral("INSERT INTO %1 VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(quoted(HistoryTable));
    Statement& s = cached(insert);
    bindHistoryEntry(s, e);
    run(db(), s);
    // The end of the chain moves only after the insert, so a run() that raises leaves it at the
    // last entry written.
    lastId_ = e.id;
    lastHash_ = e.hash;
}

// The body makes the change, adds its entries to the list and returns the number that logged()
// hands back. Without an open transaction this one begins and commits its own; otherwise it joins
// the one that is open.
qint64 SqliteDatabase::logged(const std::function<qint64(std::vector<HistoryEntry>&)>& body) {
    const bool own = depth_ == 0;
    if (own)
        beginTrans();
    std::vector<HistoryEntry> entries;
    qint64 n = 0;
    try {
        // The history is made, and what the tables held noted, before the change.
        knowChain();
        n = body(entries);
    } catch (...) {
        // Within an enclosing transaction the error is only passed on, and whoever began that
        // transaction decides what becomes of it.
        if (own)
            rollback();
        throw;
    }
    try {
        for (auto& e : entries)
            record(e);
    } catch (...) {
        // The change is in but its entry is not: none of it may stay.
        if (own)
            rollback();
        else
            abandon();
        throw;
    }
    if (own)
        commitTrans();
    return n;
}

void SqliteDatabase::noteImported(const Schema& schema, qint64 row,
                                  const std::vector<Value>& values) {
    // A run goes on only in the same table and with the very next row number. Rows 5, 6, 7 and
    // then 9 make one entry for 5 to 7 and start another at 9.
    if (imported_ && (imported_->table != schema.name || row != imported_->last + 1))
        flushImported();
    if (!imported_) {
        imported_.emplace(
            ImportedRows{schema.name, row, row,
                         std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256)});
    }
    imported_->last = row;
    // Each record's bytes go into the running digest and are then dropped, so a long import takes
    // no more memory than a short one. The digest depends on the order of the records and of their
    // values.
    scratch_.clear();
    for (const Value& v : values)
        appendCanonical(scratch_, v);
    imported_->digest->addData(scratch_);
}

void SqliteDatabase::flushImported() {
    if (!imported_)
        return;
    HistoryEntry e;
    e.action = action::AddRows;
    e.table = imported_->table;
    // For an entry of added rows, key and row are the first and last row numbers, 5 and 7 for rows
    // 5 to 7, and the new value is the SHA-256 digest of their contents.
    e.key = imported_->first;
    e.row = imported_->last;
    e.newValue = imported_->digest->result();
    // This must precede record(), which calls flushImported() while imported_ is set and would
    // otherwise recurse without end.
    imported_.reset();
    record(e);
}

// Value i belongs to field i, so there may be no more values than the schema has fields.
RecordValues SqliteDatabase::namedValues(const Schema& schema, const std::vector<Value>& values) {
    RecordValues record;
    record.reserve(qsizetype(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        record.append({schema.fields[qsizetype(i)].name, values[i]});
    return record;
}

// The condition's placeholder is parameter 1 and takes the bound value. All matching rows are
// copied into memory, so the caller may change them afterwards. Rows of a table without a usable
// rowid name come back with -1.
std::vector<std::pair<qint64, std::vector<Value>>>
SqliteDatabase::rowsWhere(const Schema& schema, const QString& condition, const Value& bound) {
    const QString rowid = schema.rowid.isEmpty() ? QStringLiteral("-1") : schema.rowid;
    Statement& s =
        cached(QStringLiteral("SELECT %1,%2 FROM %3 WHERE %4")
                   .arg(rowid, columnList(schema.fields), quoted(schema.name), condition));
    bindValue(s, 1, bound);
    std::vector<std::pair<qint64, std::vector<Value>>> rows;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        std::vector<Value> values;
        values.reserve(size_t(schema.fields.size()));
        for (int i = 0; i < schema.fields.size(); ++i)
            values.push_back(rawValue(s.get(), i + 1));
        rows.emplace_back(sqlite3_column_int64(s.get(), 0), std::move(values));
    }
    // The error code is read first because later calls on the connection may replace it. The reset
    // is needed since the cached statement outlives this call and would otherwise keep its read
    // open and its bound value.
    const int ext = sqlite3_extended_errcode(db());
    sqlite3_reset(s.get());
    sqlite3_clear_bindings(s.get());
    if (rc != SQLITE_DONE)
        fail(db(), ext);
    return rows;
}

void SqliteDatabase::readHistory(const std::function<bool(const HistoryEntry&)>& visit,
                                 const QString& table) {
    Statement probe(db(), QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                                         "name = ?"));
    probe.bind(1, HistoryTable);
    // A database without a history table has nothing to visit.
    if (sqlite3_step(probe.get()) != SQLITE_ROW)
        return;
    probe = Statement();
    // An empty table name selects the entries of every table. The column order here fixes the
    // positions read below.
    Statement s(db(), QStringLiteral("SELECT id, change, time, user, program, action, cause, "
                                     "tablename, key, row, field, old, new, hash FROM %1%2 "
                                     "ORDER BY id")
                          .arg(quoted(HistoryTable),
                               table.isEmpty() ? QString()
                                               : QStringLiteral(" WHERE tablename = ? COLLATE "
                                                                "NOCASE")));
    if (!table.isEmpty())
        s.bind(1, table);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        HistoryEntry e;
        // NULL or anything else that is no integer reads as -1, the same number that stands for a
        // missing row.
        const auto integer = [&](int c) {
            const Value v = rawValue(s.get(), c);
            return std::holds_alternative<qint64>(v) ? std::get<qint64>(v) : qint64(-1);
        };
        e.id = integer(0);
        e.change = integer(1);
        e.time = s.columnText(2);
        e.user = s.columnText(3);
        e.program = s.columnText(4);
        e.action = s.columnText(5);
        e.cause = s.columnText(6);
        e.table = s.columnText(7);
        e.key = rawValue(s.get(), 8);
        e.row = integer(9);
        e.field = s.columnText(10);
        e.oldValue = rawValue(s.get(), 11);
        e.newValue = rawValue(s.get(), 12);
        const Value hash = rawValue(s.get(), 13);
        if (const auto* h = std::get_if<QByteArray>(&hash))
            e.hash = *h;
        // The visitor ends the reading by returning false, which is no error.
        if (!visit(e))
            return;
    }
    if (rc != SQLITE_DONE)
        fail(db(), sqlite3_extended_errcode(db()));
}

void SqliteDatabase::appendHistory(HistoryEntry entry) {
    writable();
    // record() replaces the entry's id, change, time, user, program, cause and hash, so only what
    // it says about the change itself is taken from the caller.
    logged([&](std::vector<HistoryEntry>& entries) {
        entries.push_back(std::move(entry));
        return qint64(1);
    });
}

void SqliteDatabase::backupTo(const QString& path) {
    const auto cannot = [&](const QString& why) {
        return Error(Error::CannotCreate, QStringLiteral("不能写入备份 %1：%2").arg(path, why));
    };
    // exists() follows links and is false for one whose target is missing, so links are tested
    // separately.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw cannot(QStringLiteral("文件已经存在"));
    sqlite3* target = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &target,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it has to be closed
        // too.
        sqlite3_close_v2(target);
        QFile::remove(path);
        throw cannot(QStringLiteral("无法建立文件"));
    }
    // One step copies every page inside one read of the database, so the copy
    // is the database as of one moment however other programs write meanwhile.
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", db(), "main");
    // This value stands if the backup cannot be started, so that case is reported as a failure as
    // well.
    int rc = SQLITE_ERROR;
    if (backup) {
        // A busy or locked database is tried again up to 100 times, 20 ms apart, which adds about
        // two seconds of sleep at most. Any other result ends the loop.
        for (int attempt = 0; attempt < 100; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            QThread::msleep(20);
        }
        sqlite3_backup_finish(backup);
    }
    QString why = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errstr(rc));
    // The copy stands alone: no log file beside it.
    if (why.isEmpty() &&
        sqlite3_exec(target, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        why = QString::fromUtf8(sqlite3_errmsg(target));
    // The message is already copied into why, so the connection can go. It is closed before the
    // file is removed, and a failed backup leaves no partial copy under that name.
    sqlite3_close_v2(target);
    if (!why.isEmpty()) {
        QFile::remove(path);
        throw cannot(why);
    }
}

} // namespace morvane::engine::sqlite

namespace morvane::engine {

// An empty result means that no problem was found; otherwise each problem has a line of its own.
// The check uses its own read-only connection.
QString integrityProblems(const QString& path) {
    if (!QFileInfo(path).isFile())
        return QStringLiteral("文件不存在");
    sqlite3* db = nullptr;
    // Encoding keeps characters of the path from being read as parts of the URI: "a?b" becomes
    // "a%3Fb". Slashes stay as they are.
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + "?mode=ro";
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return QStringLiteral("无法打开");
    }
    QStringList problems;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString line =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                  sqlite3_column_bytes(st, 0));
            if (line != u"ok")
                problems << line;
        }
    }
    // This also catches a failed prepare, since rc then holds its error code rather than
    // SQLITE_DONE.
    if (rc != SQLITE_DONE)
        problems << QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return problems.join(u'\n');
}

} // namespace morvane::engine

namespace morvane::engine::sqlite {

// The table's newest history entry (looked for from the newest back), and
// the file's schema version for its structure.
qint64 SqliteDatabase::changeMark(const QString& table) {
    Statement version(db(), QStringLiteral("PRAGMA schema_version"));
    if (sqlite3_step(version.get()) != SQLITE_ROW)
        fail(db(), sqlite3_extended_errcode(db()));
    // SQLite changes this number whenever the schema changes, so the mark moves even if no history
    // entry is added.
    const qint64 structure = sqlite3_column_int64(version.get(), 0);
    Statement probe(db(), QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                                         "name = ?"));
    probe.bind(1, HistoryTable);
    // Without a history table the mark has the same form as for a table with no entries: the
    // structure part alone.
    if (sqlite3_step(probe.get()) != SQLITE_ROW)
        return structure << 40;
    Statement s(db(), QStringLiteral("SELECT id FROM %1 WHERE tablename = ? COLLATE NOCASE "
                                     "ORDER BY id DESC LIMIT 1")
                          .arg(quoted(HistoryTable)));
    s.bind(1, table);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(db(), sqlite3_extended_errcode(db()));
    // The entry id fills the lower 40 bits and the schema version those above. Version 3 and entry
    // 7 give 3 * 2^40 + 7 = 3298534883335, so a change in either one alters the mark while ids
    // stay below 2^40.
    return (rc == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0) + (structure << 40);
}

} // namespace morvane::engine::sqlite
