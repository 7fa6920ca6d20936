/*
 * Keeps the engine's databases in SQLite files. Three catalogue tables describe the user tables,
 * their fields and their indexes, and structure changes alter them together with the real tables
 * inside one transaction. SqliteDatabase resolves a table name to a cached Schema, which is
 * dropped when the structure changes or another program commits, and gives a copy of it to a
 * SqliteRecordset for reading. Values are converted by storedValue before they are bound, and
 * SQLite's result codes become Error through fail and errorFor. Opening a file demands the
 * application mark and a readable catalogue, and creating one writes both.
 */
#include "engine/sqlitedatabase.h"

#include "common/valuetext.h"
#include "engine/valuerules.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <map>
#include <sqlite3.h>

namespace morvane::engine {

namespace {

// Marks the SQLite files that this program made ("Morv").
constexpr int ApplicationId = 0x4D6F7276;

// These tables live in the same file as the user's and are listed among them by tableNames;
// isCatalogue tells them apart where something must not be changed.
const QString TablesCatalogue = QStringLiteral("MSysMorvaneTables");
const QString FieldsCatalogue = QStringLiteral("MSysMorvaneFields");
const QString IndexesCatalogue = QStringLiteral("MSysMorvaneIndexes");

// Objects the engine makes for itself carry a "]" in their names, which no
// user table can, so they never clash with a name the user gives.
const QString RebuildTable = QStringLiteral("mv]rebuild");

// The result is quoted already, unlike RebuildTable: id 7 gives "mv]idx_7" with the double quotes
// included. Passing it through quoted would make the quotes part of the name.
QString indexName(qint64 id) {
    return QStringLiteral("\"mv]idx_%1\"").arg(id);
}

// Ignores letter case because SQLite does so for table names: another spelling reaches the same
// table.
bool isCatalogue(QStringView name) {
    return name.compare(TablesCatalogue, Qt::CaseInsensitive) == 0 ||
           name.compare(FieldsCatalogue, Qt::CaseInsensitive) == 0 ||
           name.compare(IndexesCatalogue, Qt::CaseInsensitive) == 0;
}

// Makes a name usable inside SQL text, where parameters cannot stand for tables or columns. A
// quote within the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
QString quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Local time to the second, in the format that tableDef parses back; the two must change together.
QString nowText() {
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss");
}

// Chooses the declared type of the column, and with it SQLite's affinity and collation. The exact
// engine type is not recoverable from it, since five types share INTEGER, which is why the fields
// catalogue stores the type code as well.
QString columnType(int type) {
    switch (type) {
    case Boolean:
    case Byte:
    case Integer:
    case Long:
    case Currency:
        return QStringLiteral("INTEGER");
    case Single:
    case Double:
        return QStringLiteral("REAL");
    case Binary:
        return QStringLiteral("BLOB");
    case Text:
    case Memo:
        // Text comparisons and keys ignore letter case, as in the Access engine.
        return QStringLiteral("TEXT COLLATE NOCASE");
    // Date and Time end here: they are kept as text, compared with letter case.
    default:
        return QStringLiteral("TEXT");
    }
}

// The size a field of a type with a size of its own always has (Text and
// Binary keep the size they are given).
FieldDef withOwnSize(FieldDef f) {
    // Whatever size the caller gave is replaced for the types listed: a Long that arrives with
    // size 10 leaves with 4. An unknown type passes unchanged and is left for checkField to
    // refuse.
    switch (f.type) {
    case Boolean:
    case Byte:
        f.size = 1;
        break;
    case Integer:
        f.size = 2;
        break;
    case Long:
    case Single:
        f.size = 4;
        break;
    case Currency:
    case Double:
    case Date:
    case Time:
        f.size = 8;
        break;
    case Memo:
        f.size = 0;
        break;
    default:
        break;
    }
    return f;
}

// checkField asks this before a new field's type reaches columnType, whose default would quietly
// make a TEXT column of an unknown code.
bool isKnownType(int type) {
    return isNumericType(type) || type == Date || type == Binary || type == Text || type == Memo ||
           type == Time;
}

// Turns what SQLite reports into the engine's error, in words the user can act on.
Error errorFor(sqlite3* db, int rc) {
    // Taken first, since the text belongs to the latest call on the connection and another call
    // could replace it.
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
        // The full code is needed to tell a repeated key from other constraints. A NOT NULL
        // failure, for one, leaves the switch and ends as a general Io error with SQLite's own
        // message.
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

// Callers pass the extended code, without which errorFor could not recognise a duplicate key.
[[noreturn]] void fail(sqlite3* db, int rc) {
    throw errorFor(db, rc);
}

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const QString& sql) {
        const QByteArray utf8 = sql.toUtf8();
        // The tail pointer is null, so only the first statement in the text is compiled. When this
        // fails SQLite leaves stmt_ null, so nothing is lost although the destructor does not run
        // after a throw from the constructor.
        int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK)
            fail(db, sqlite3_extended_errcode(db));
    }
    // The source is left null, so the statement has one owner and is finalized once. Declaring the
    // moves also rules out copying.
    Statement(Statement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
    Statement& operator=(Statement&& o) noexcept {
        // The old statement goes to the source and is finalized with it. That is why assigning an
        // empty Statement() works as a way to end a read: the temporary dies at the end of that
        // line and takes the old statement along.
        std::swap(stmt_, o.stmt_);
        return *this;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

    void bind(int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone when this returns.
        // Parameters are numbered from 1, while result columns are numbered from 0.
        sqlite3_bind_text(stmt_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(stmt_, i, v); }
    // A NULL column has a null pointer and no bytes, and so gives an empty string; a caller that
    // must tell the two apart has to look at the column type.
    QString columnText(int i) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i)),
                                 sqlite3_column_bytes(stmt_, i));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// For SQL that needs no parameters and whose rows do not matter. Names put into the text have to
// be quoted by the caller.
void exec(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    // The separate message is freed unread, because fail takes code and text from the connection.
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        fail(db, sqlite3_extended_errcode(db));
}

// Runs a statement to its end; returns the number of rows it changed.
qint64 run(sqlite3* db, Statement& s) {
    int rc;
    // Rows are stepped over and discarded; what counts is that the statement reaches its end.
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    // Saved before the reset and the clearing, which are further calls on the same connection.
    int ext = sqlite3_extended_errcode(db);
    // Done on failure too, so a statement kept by cached is ready for its next use, holds no read
    // open and carries no value over from this one.
    sqlite3_reset(s.get());
    sqlite3_clear_bindings(s.get());
    if (rc != SQLITE_DONE)
        fail(db, ext);
    // SQLite reports the latest INSERT, UPDATE or DELETE here, so the number means something only
    // after one of these. A WHERE that matches nothing gives 0, which is not an error.
    return sqlite3_changes64(db);
}

// Binds by the kind of value that is held, not by the field's type; converting to the right kind
// is done beforehand by storedValue or convertedStoredValue. An empty Value ends in the last
// branch and is stored as NULL. The index counts from 1.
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

// Appends to what the caller already has in out. A NULL adds nothing, so in the text it looks the
// same as an empty string. The declared type chooses the format, but only where the stored kind
// fits it; anything else is shown as the text or bytes it is.
void appendColumnText(sqlite3_stmt* st, int column, int type, std::string& out) {
    // Asked before the value is fetched as text, because such a fetch may convert the value and
    // the reported type is not defined after that.
    int storage = sqlite3_column_type(st, column);
    if (storage == SQLITE_NULL)
        return;
    switch (type) {
    case Boolean:
        out += sqlite3_column_int64(st, column) != 0 ? "True" : "False";
        return;
    case Byte:
    case Integer:
    case Long:
        // SQLite columns can hold values of another kind than declared. Text in a Long column
        // leaves the switch here and is shown as it stands.
        if (storage == SQLITE_INTEGER) {
            // The longest 64-bit number, -9223372036854775808, has 20 characters, so 24 are
            // enough. to_chars writes no terminating zero, hence the append by pointers.
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, column));
            out.append(buf, r.ptr);
            return;
        }
        break;
    case Currency:
        if (storage == SQLITE_INTEGER) {
            appendCurrencyText(out, sqlite3_column_int64(st, column));
            return;
        }
        break;
    case Single:
        // Integers pass as well as floating values, since both convert to a number without being
        // parsed.
        if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) {
            appendSingleText(out, float(sqlite3_column_double(st, column)));
            return;
        }
        break;
    case Double:
        if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) {
            appendDoubleText(out, sqlite3_column_double(st, column));
            return;
        }
        break;
    default:
        break;
    }
    const auto* text = static_cast<const char*>(
        storage == SQLITE_BLOB ? sqlite3_column_blob(st, column) : sqlite3_column_text(st, column));
    // The length is asked after the pointer has been fetched, so that it belongs to that form of
    // the value. Counting bytes also keeps a zero byte inside the text from cutting it short.
    const auto n = qsizetype(sqlite3_column_bytes(st, column));
    // A cell is always text: bytes (a Binary value, or what a foreign file put
    // in a text column that is no UTF-8) show as "0x" and hexadecimal.
    if (storage == SQLITE_BLOB || type == Binary || !QByteArrayView(text, n).isValidUtf8()) {
        static const char digits[] = "0123456789ABCDEF";
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        out += "0x";
        for (qsizetype i = 0; i < n; ++i) {
            // The high half of the byte comes first: A5 gives 10 and then 5, written as "A5". An
            // empty blob shows as "0x" alone.
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 0xf];
        }
        return;
    }
    out.append(text, size_t(n));
}

// Returns what is really stored, whatever the field's type says: text found in a Long field comes
// out as a QString. rebuild relies on this when it lets convertedStoredValue decide on each value.
Value columnValue(sqlite3_stmt* st, int column, int type) {
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_NULL:
        return std::monostate{};
    case SQLITE_INTEGER:
        // The one place where the declared type matters: a stored 3 in a Double field is returned
        // as 3.0, so that readers of such a field get a double for it.
        if (type == Single || type == Double)
            return double(sqlite3_column_int64(st, column));
        return qint64(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, column);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, column)),
                          sqlite3_column_bytes(st, column));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
    }
}

// A user table as the engine's catalogue describes it, next to what the file
// really holds under that name.
struct Schema {
    // The spelling from the catalogue, which may differ in letter case from what the caller asked
    // for.
    QString name; // as stored
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
    QStringList columns; // the real table's columns, in order
    // A name that reaches the row id, which a field named rowid, oid or
    // _rowid_ hides; empty when fields hide all three.
    QString rowid;
    // Why the table cannot be read; empty when it can.
    QString problem;

    // Gives the first match, or -1. fieldProblem uses the fact that it is the first to find names
    // that occur twice.
    int fieldIndex(QStringView field) const {
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // Indexes name their field instead of giving its position, so the link holds when fields
    // before it are removed. The index i must be valid.
    bool isPrimaryField(int i) const {
        for (const auto& x : indexes)
            if (x.primary && x.field.compare(fields[i].name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // True when the catalogue names exactly the table's columns, in order.
    bool matchesColumns() const {
        // Compared first, so that the loop can use one index for both lists.
        if (columns.size() != fields.size())
            return false;
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(columns[i], Qt::CaseInsensitive) != 0)
                return false;
        return true;
    }
};

// A real column takes precedence over SQLite's built-in name for the row id, so the first name
// that no column uses is returned. For columns ID and _rowid_ that is "rowid"; when all three are
// taken the result is empty, and callers then go without ordering or keeping the ids.
QString rowidName(const QStringList& columns) {
    for (const char16_t* candidate : {u"_rowid_", u"rowid", u"oid"}) {
        bool hidden = false;
        for (const QString& c : columns)
            hidden = hidden || c.compare(QStringView(candidate), Qt::CaseInsensitive) == 0;
        if (!hidden)
            return QString::fromUtf16(candidate);
    }
    return {};
}

// Naming the columns in catalogue order makes column i of a result field i of the schema, even
// where the table has its columns in another order or has more of them.
QString columnList(const QList<FieldDef>& fields) {
    QStringList names;
    for (const auto& f : fields)
        names << quoted(f.name);
    return names.join(u',');
}

Error unreadable(const Schema& schema) {
    return Error(Error::Damaged,
                 QStringLiteral("数据表 %1 无法读取：%2").arg(schema.name, schema.problem));
}

// A dynaset that holds no read open while it stands still: the statement steps
// only when a value is asked for, and is let go at the end, so an open browser
// never keeps another program from writing.
class SqliteRecordset final : public Recordset {
public:
    // Refuses an unreadable table at once, before any SQL is built from its fields. The Schema is
    // the set's own copy, so it keeps describing the query after the database has cleared its
    // caches.
    SqliteRecordset(sqlite3* db, Schema schema) : db_(db), schema_(std::move(schema)) {
        if (!schema_.problem.isEmpty())
            throw unreadable(schema_);
        select_ = QStringLiteral("SELECT %1 FROM %2")
                      .arg(columnList(schema_.fields), quoted(schema_.name));
        if (!schema_.rowid.isEmpty())
            select_ += QStringLiteral(" ORDER BY ") + schema_.rowid;
        // Tells an empty table from a filled one without counting the rows, and brings out read
        // errors while the set is being opened. The probe ends with the constructor.
        Statement probe(db_, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(quoted(schema_.name)));
        const int rc = sqlite3_step(probe.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(db_, sqlite3_extended_errcode(db_));
        empty_ = rc != SQLITE_ROW;
        // The first record is only marked here; reading it waits until something asks for it.
        if (!empty_)
            place(0);
    }

    QString name() const override { return schema_.name; }
    const QList<FieldDef>& fields() const override { return schema_.fields; }

    // Starts a new query, so changes made to the rows since the last pass are seen. The count of
    // records reached is kept.
    void moveFirst() override {
        requireRecords();
        place(0);
    }
    void moveNext() override {
        if (eof_)
            throw noCurrent();
        // A position that is only marked has to be read before moving on. On a newly opened set
        // this reads record 0 and the step then goes to record 1; without it the step would have
        // no statement to work with.
        materialize();
        // The read above may itself have found the end, if the marked record has gone in the
        // meantime, and the statement is then released.
        if (!eof_)
            step();
    }
    void moveLast() override {
        requireRecords();
        // The count gives the position of the last record: five rows give position 4. The record
        // is then reached through OFFSET, without stepping through the ones before it here.
        Statement count(db_, QStringLiteral("SELECT count(*) FROM %1").arg(quoted(schema_.name)));
        const int rc = sqlite3_step(count.get());
        if (rc != SQLITE_ROW)
            fail(db_, sqlite3_extended_errcode(db_));
        const qint64 total = sqlite3_column_int64(count.get(), 0);
        // empty_ dates from the opening of the set, so rows may have been deleted since and the
        // count still has to be looked at.
        if (total <= 0)
            throw noCurrent();
        place(total - 1);
    }
    bool eof() const override { return eof_; }
    // True only for a table that was empty when the set was opened. Moving never changes it, as
    // there is no way back before the first record.
    bool bof() const override { return empty_; }
    // The number of records reached so far, not the number in the table: a newly opened set on ten
    // rows says 1, and says 10 after moveLast.
    qint64 recordCount() const override { return reached_; }

    Value value(int field) const override {
        checkCurrent(field);
        return columnValue(stmt_.get(), field, schema_.fields[field].type);
    }
    void appendText(int field, std::string& utf8) const override {
        checkCurrent(field);
        appendColumnText(stmt_.get(), field, schema_.fields[field].type, utf8);
    }

    // Clearing pending_ matters as much as dropping the statement: a position still marked would
    // make the next value call open the query again. With eof_ set, such a call reports that there
    // is no current record.
    void close() override {
        stmt_ = Statement();
        pending_ = -1;
        eof_ = true;
    }

private:
    Error noCurrent() const {
        return Error(Error::NoCurrentRecord, QStringLiteral("无当前记录。"));
    }

    void requireRecords() const {
        if (empty_)
            throw noCurrent();
    }

    void checkCurrent(int field) const {
        // Comes before the test of eof_, because only the read shows whether the marked record is
        // there.
        materialize();
        if (eof_ || !stmt_.get())
            throw noCurrent();
        if (field < 0 || field >= schema_.fields.size())
            throw Error(Error::NoSuchField, QStringLiteral("字段序号 %1 不存在。").arg(field));
    }

    // Stands on a record without reading it yet.
    void place(qint64 position) {
        // Dropping the statement ends the read, so a set that has just been placed holds nothing
        // open.
        stmt_ = Statement();
        pending_ = position;
        eof_ = false;
        reached_ = std::max(reached_, position + 1);
    }

    // Reads the record the set stands on.
    void materialize() const {
        if (pending_ < 0)
            return;
        const qint64 position = pending_;
        // Cleared before the read, so that a read that fails is not tried again by the next call.
        // checkCurrent then finds either the end or no statement and reports that there is no
        // current record.
        pending_ = -1;
        if (position == 0) {
            stmt_ = Statement(db_, select_);
        } else {
            // SQLite accepts OFFSET only after a LIMIT, and a negative limit means none. Position
            // 4 skips the rows 0 to 3.
            stmt_ = Statement(db_, select_ + QStringLiteral(" LIMIT -1 OFFSET ?"));
            sqlite3_bind_int64(stmt_.get(), 1, position);
        }
        // One before the target, since step adds one when it gets the row: for position 4 this is
        // 3, and 4 after the step.
        position_ = position - 1;
        step();
    }

    // Moves to the next row or, at the end and on an error alike, sets eof_ and releases the
    // statement. An error is thrown as well, so the caller can tell the two apart.
    void step() const {
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) {
            ++position_;
            reached_ = std::max(reached_, position_ + 1);
            return;
        }
        eof_ = true;
        if (rc == SQLITE_DONE) {
            stmt_ = Statement(); // the end: let the read go
            return;
        }
        // Built before the statement is finalized, which is another call on the connection whose
        // message this needs.
        const Error error = errorFor(db_, sqlite3_extended_errcode(db_));
        stmt_ = Statement();
        throw error;
    }

    sqlite3* db_;
    Schema schema_;
    QString select_;
    // Mutable, like the position fields below, because value and appendText are const and yet may
    // have to carry out the read that was put off.
    mutable Statement stmt_;
    mutable qint64 pending_ = -1; // the position placed but not yet read
    // The record on which stmt_ stands, counted from 0; it has no meaning while pending_ holds a
    // position.
    mutable qint64 position_ = -1;
    mutable qint64 reached_ = 0;
    // True until place marks a record, so a set on an empty table is at its end from the start.
    mutable bool eof_ = true;
    bool empty_ = true;
};

class SqliteDatabase final : public Database {
public:
    // Takes over the connection: the destructor closes it, and nobody else should.
    SqliteDatabase(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}
    ~SqliteDatabase() override { closeConnection(); }

    QString name() const override { return path_; }
    // Asks SQLite for the actual state, since a file opened for reading and writing can still end
    // up read-only, for example when it is write-protected. A closed database answers false.
    bool isReadOnly() const override { return db_ && sqlite3_db_readonly(db_, "main") == 1; }
    bool isOpen() const override { return db_ != nullptr; }

    int tableDefCount() override { return int(tableNames().size()); }

    TableDef tableDef(int position) override {
        const QStringList& names = tableNames();
        if (position < 0 || position >= names.size())
            throw Error(Error::NoSuchTable, QStringLiteral("数据表序号 %1 不存在。").arg(position));
        // Copied, because the schema call below goes through tableNames again, which may replace
        // the list that names refers to.
        const QString name = names[position];
        TableDef def;
        def.name = name;
        // The catalogue tables have no row in the catalogue. Their fields are derived from the
        // real columns, and their dates are those of the file.
        if (isCatalogue(name)) {
            def.attributes = attributes::SystemObject;
            def.updatable = false;
            def.fields = catalogueFields(name);
            def.dateCreated = def.lastUpdated = created_;
            def.recordCount = rowCount(name);
            return def;
        }
        // A table that cannot be read is still listed, by its name, with why.
        try {
            Statement s(db(), QStringLiteral("SELECT created, updated, attributes FROM %1 "
                                             "WHERE name = ?")
                                  .arg(quoted(TablesCatalogue)));
            s.bind(1, name);
            if (sqlite3_step(s.get()) == SQLITE_ROW) {
                def.dateCreated = QDateTime::fromString(s.columnText(0), u"yyyy-MM-dd hh:mm:ss");
                def.lastUpdated = QDateTime::fromString(s.columnText(1), u"yyyy-MM-dd hh:mm:ss");
                def.attributes = qint32(sqlite3_column_int64(s.get(), 2));
            }
            // A broken table usually arrives as a Schema with a problem and not as an exception;
            // its fields and indexes are then left out of the result.
            const Schema& schema = this->schema(name);
            def.problem = schema.problem;
            if (def.problem.isEmpty()) {
                def.fields = schema.fields;
                def.indexes = schema.indexes;
                def.recordCount = rowCount(name);
            }
        } catch (const Error& e) {
            // Reached when a query fails here, the row count for instance. The lists may be filled
            // by then and are cleared, so a definition with a problem carries no fields or
            // indexes.
            def.problem = e.message();
            def.fields.clear();
            def.indexes.clear();
        }
        def.updatable = def.problem.isEmpty() && !isReadOnly();
        return def;
    }

    // Finds the catalogue tables too, as they are in the list. Positions change when tables come
    // and go, so a position should not be kept across such a change.
    int tableDefPosition(QStringView name) override {
        const QStringList& names = tableNames();
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // All that the request itself can tell is checked before the transaction opens, so a bad name
    // or field never takes the write lock. Only the clash with an existing table needs the file
    // and is tested inside.
    void createTable(const QString& name, const QList<FieldDef>& given) override {
        writable();
        QList<FieldDef> fields;
        for (const auto& f : given)
            fields << withOwnSize(f);
        checkName(name, QStringLiteral("表"));
        if (fields.isEmpty())
            throw Error(Error::Io, QStringLiteral("数据表 %1 没有字段。").arg(name));
        QStringList columns;
        for (int i = 0; i < fields.size(); ++i) {
            checkField(fields[i]);
            for (int j = 0; j < i; ++j)
                if (fields[j].name.compare(fields[i].name, Qt::CaseInsensitive) == 0)
                    throw Error(Error::DuplicateName,
                                QStringLiteral("字段 %1 重复。").arg(fields[i].name));
            columns << quoted(fields[i].name) + u' ' + columnType(fields[i].type);
        }
        inTransaction([&] {
            // The names of the catalogue tables count as taken as well, whatever their letter
            // case.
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
            // i becomes the field's position, from 0 upwards in the order given, and schema later
            // reads the fields back in that order.
            for (int i = 0; i < fields.size(); ++i)
                insertFieldRow(name, i, fields[i]);
        });
    }

    // Takes away the table and its rows in all three catalogue tables. A table with a problem is
    // refused before anything is deleted.
    void deleteTable(const QString& name) override {
        writable();
        inTransaction([&] {
            const Schema schema = this->schema(name);
            if (isCatalogue(schema.name))
                throw Error(Error::ReadOnly, QStringLiteral("不能删除系统表 %1。").arg(name));
            if (!schema.problem.isEmpty())
                throw unreadable(schema);
            // SQLite drops the table's indexes with it, so only their catalogue entries are left
            // to remove.
            exec(db(), QStringLiteral("DROP TABLE %1").arg(quoted(schema.name)));
            for (const QString& catalogue : {TablesCatalogue, FieldsCatalogue, IndexesCatalogue}) {
                // The key column has different names: name in the tables catalogue, tablename in
                // the two others.
                QString column = catalogue == TablesCatalogue ? QStringLiteral("name")
                                                              : QStringLiteral("tablename");
                Statement s(
                    db(),
                    QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(catalogue), column));
                s.bind(1, schema.name);
                run(db(), s);
            }
        });
    }

    // ALTER TABLE adds the column at the end without rewriting the rows, which read as NULL in it.
    // The catalogue row therefore gets a position after all the others, which keeps both orders
    // the same for matchesColumns.
    void appendField(const QString& table, const FieldDef& given) override {
        writable();
        const FieldDef field = withOwnSize(given);
        checkField(field);
        inTransaction([&] {
            const Schema schema = structureOf(table);
            if (schema.fieldIndex(field.name) >= 0)
                throw Error(Error::DuplicateName,
                            QStringLiteral("字段 %1 已经存在。").arg(field.name));
            exec(db(), QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                           .arg(quoted(schema.name), quoted(field.name), columnType(field.type)));
            // Taking the maximum instead of a count allows for gaps left by deleteField: positions
            // 0, 1 and 3 give 4, while a count would give 3 and break the primary key on tablename
            // and position.
            Statement last(db(), QStringLiteral("SELECT coalesce(max(position), -1) + 1 FROM %1 "
                                                "WHERE tablename = ?")
                                     .arg(quoted(FieldsCatalogue)));
            last.bind(1, schema.name);
            if (sqlite3_step(last.get()) != SQLITE_ROW)
                fail(db(), sqlite3_extended_errcode(db()));
            const qint64 position = sqlite3_column_int64(last.get(), 0);
            // Ends the read of the fields catalogue before the insert into it.
            last = Statement();
            insertFieldRow(schema.name, position, field);
            touch(schema.name);
        });
    }

    void deleteField(const QString& table, const QString& field) override {
        writable();
        inTransaction([&] {
            const Schema schema = structureOf(table);
            const int i = schema.fieldIndex(field);
            if (i < 0)
                throw Error(Error::NoSuchField, QStringLiteral("字段 %1 不存在。").arg(field));
            // A table without columns cannot exist in SQLite, so the last field can only go with
            // the whole table.
            if (schema.fields.size() == 1)
                throw Error(Error::Io, QStringLiteral("不能删除数据表的唯一字段 %1。").arg(field));
            // The stored spelling is needed for the DELETE below: the name column of the fields
            // catalogue compares with letter case, so "price" would not find the row of "Price".
            const QString& stored = schema.fields[i].name;
            // As in the Access engine, a field that an index uses cannot be deleted.
            for (const auto& x : schema.indexes)
                if (x.field.compare(stored, Qt::CaseInsensitive) == 0)
                    throw Error(Error::ReadOnly,
                                QStringLiteral("字段 %1 是索引 %2 的一部分，不能删除。")
                                    .arg(stored, x.name));
            exec(db(), QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                           .arg(quoted(schema.name), quoted(stored)));
            // Positions only order the fields: a gap left here is harmless.
            Statement del(db(), QStringLiteral("DELETE FROM %1 WHERE tablename = ? AND name = ?")
                                    .arg(quoted(FieldsCatalogue)));
            del.bind(1, schema.name);
            del.bind(2, stored);
            run(db(), del);
            touch(schema.name);
        });
    }

    // Any change to a field copies the whole table, even a new name alone. The catalogue follows
    // the new table, and the indexes are made last from the updated rows.
    void replaceField(const QString& table, const QString& field, const FieldDef& given) override {
        writable();
        const FieldDef replacement = withOwnSize(given);
        checkField(replacement);
        inTransaction([&] {
            const Schema schema = structureOf(table);
            const int i = requireField(schema, field);
            const int other = schema.fieldIndex(replacement.name);
            // Finding the field itself is no clash: changing "price" to "Price" gives other equal
            // to i and is allowed.
            if (other >= 0 && other != i)
                throw Error(Error::DuplicateName,
                            QStringLiteral("字段 %1 已经存在。").arg(replacement.name));
            QList<FieldDef> fields = schema.fields;
            // Kept aside, since the catalogue rows are still found under the old name after the
            // entry has been replaced.
            const FieldDef old = fields[i];
            fields[i] = replacement;
            rebuild(schema, fields, i);
            Statement f(db(), QStringLiteral("UPDATE %1 SET name = ?, type = ?, size = ? "
                                             "WHERE tablename = ? AND name = ?")
                                  .arg(quoted(FieldsCatalogue)));
            f.bind(1, replacement.name);
            f.bind(2, qint64(replacement.type));
            f.bind(3, qint64(replacement.size));
            f.bind(4, schema.name);
            f.bind(5, old.name);
            run(db(), f);
            // Index rows refer to the field by name, so they have to follow a rename. createIndex
            // stored the catalogue's spelling, which is what old.name holds, so the exact
            // comparison matches.
            Statement x(db(),
                        QStringLiteral("UPDATE %1 SET field = ? WHERE tablename = ? AND field = ?")
                            .arg(quoted(IndexesCatalogue)));
            x.bind(1, replacement.name);
            x.bind(2, schema.name);
            x.bind(3, old.name);
            run(db(), x);
            // The old table's indexes went with it: make them again.
            Statement ix(db(),
                         QStringLiteral("SELECT id, field, isunique FROM %1 WHERE tablename = ?")
                             .arg(quoted(IndexesCatalogue)));
            ix.bind(1, schema.name);
            // Reads the rows as updated above, so the field name is already the new one. The id
            // keeps each index under its old SQLite name. A unique index over values that became
            // equal in the conversion fails, and with it the whole change.
            while (sqlite3_step(ix.get()) == SQLITE_ROW)
                exec(db(), QStringLiteral("CREATE %1INDEX %2 ON %3(%4)")
                               .arg(sqlite3_column_int(ix.get(), 2) ? QStringLiteral("UNIQUE ")
                                                                    : QString(),
                                    indexName(sqlite3_column_int64(ix.get(), 0)),
                                    quoted(schema.name), quoted(ix.columnText(1))));
            touch(schema.name);
        });
    }

    // Records the index first and creates it second, because its SQLite name contains the id of
    // the catalogue row. The name the user gave lives only in the catalogue, so two tables may
    // each have an index of the same name.
    void createIndex(const QString& table, const IndexDef& index) override {
        writable();
        checkName(index.name, QStringLiteral("索引"));
        inTransaction([&] {
            const Schema schema = structureOf(table);
            int f = schema.fieldIndex(index.field);
            if (f < 0)
                throw Error(Error::NoSuchField,
                            QStringLiteral("字段 %1 不存在。").arg(index.field));
            for (const auto& x : schema.indexes) {
                if (x.name.compare(index.name, Qt::CaseInsensitive) == 0)
                    throw Error(Error::DuplicateName,
                                QStringLiteral("索引 %1 已经存在。").arg(index.name));
                if (x.primary && index.primary)
                    throw Error(Error::DuplicateName, QStringLiteral("数据表已经有主键。"));
            }
            Statement s(db(), QStringLiteral("INSERT INTO %1(tablename, name, field, isprimary, "
                                             "isunique) VALUES(?, ?, ?, ?, ?)")
                                  .arg(quoted(IndexesCatalogue)));
            s.bind(1, schema.name);
            s.bind(2, index.name);
            s.bind(3, schema.fields[f].name);
            s.bind(4, qint64(index.primary));
            // A primary index is stored as unique in any case, so code that makes the index again
            // needs to look at isunique only.
            s.bind(5, qint64(index.primary || index.unique));
            run(db(), s);
            // Belongs to the insert just run; any further insert on this connection would change
            // it. It equals the id column, which is the table's row id.
            qint64 id = sqlite3_last_insert_rowid(db());
            exec(db(),
                 QStringLiteral("CREATE %1INDEX %2 ON %3(%4)")
                     .arg(index.primary || index.unique ? QStringLiteral("UNIQUE ") : QString(),
                          indexName(id), quoted(schema.name), quoted(schema.fields[f].name)));
            // SQLite treats NULLs as different from one another, so a UNIQUE index lets several of
            // them in. A primary key needs this extra look, and the throw rolls back both the
            // index and its row.
            if (index.primary) {
                Statement nulls(db(), QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL LIMIT 1")
                                          .arg(quoted(schema.name), quoted(schema.fields[f].name)));
                if (sqlite3_step(nulls.get()) == SQLITE_ROW)
                    throw Error(
                        Error::Io,
                        QStringLiteral("主键字段 %1 中有空值。").arg(schema.fields[f].name));
            }
            touch(schema.name);
        });
    }

    std::unique_ptr<Recordset> openRecordset(const QString& table) override {
        // The recordset gets its own copy of the Schema but shares the connection, which stays
        // with this object. The catalogue tables can be opened too, as this goes through schema
        // and not userSchema.
        return std::make_unique<SqliteRecordset>(db(), schema(table));
    }

    // Expects a value for each field, in catalogue order. Returns the number of rows inserted.
    qint64 insertRow(const QString& table, const QList<Value>& values) override {
        writable();
        const Schema& schema = userSchema(table);
        if (values.size() != schema.fields.size())
            throw Error(Error::TypeMismatch,
                        QStringLiteral("数据表 %1 有 %2 个字段，给出的值却有 %3 个。")
                            .arg(schema.name)
                            .arg(schema.fields.size())
                            .arg(values.size()));
        // All values are converted before the first is bound. A conversion error or a null key
        // therefore throws before the cached statement is touched, and no half-bound values stay
        // in it.
        std::vector<Value> bound;
        bound.reserve(size_t(values.size()));
        for (int i = 0; i < values.size(); ++i) {
            bound.push_back(storedValue(schema.fields[i], values[i]));
            // Tested on the converted value, as that is what would be stored. The UNIQUE index
            // alone would let a NULL in.
            if (std::holds_alternative<std::monostate>(bound.back()) && schema.isPrimaryField(i))
                throw nullKey(schema.fields[i].name);
        }
        QString placeholders = QStringLiteral("?");
        // One mark for each value: three values give "?,?,?". The count cannot be zero here, since
        // a table without fields is refused by userSchema as unreadable.
        placeholders += QStringLiteral(",?").repeated(values.size() - 1);
        Statement& s =
            cached(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                       .arg(quoted(schema.name), columnList(schema.fields), placeholders));
        for (size_t i = 0; i < bound.size(); ++i)
            bindValue(s, int(i) + 1, bound[i]);
        return run(db(), s);
    }

    // Changes every row whose key field equals the key, so more than one row can be hit if that
    // field is not unique. The result is the number of rows changed, and 0 means that none
    // matched.
    qint64 updateField(const QString& table, const QString& field, const Value& value,
                       const QString& keyField, const Value& key) override {
        writable();
        const Schema& schema = userSchema(table);
        int f = requireField(schema, field);
        int k = requireField(schema, keyField);
        Value v = storedValue(schema.fields[f], value);
        if (std::holds_alternative<std::monostate>(v) && schema.isPrimaryField(f))
            throw nullKey(schema.fields[f].name);
        // Converted as a value to compare with, not one to store, hence the Use::Compare. A null
        // key matches no row, because in SQL nothing equals NULL.
        Value kv = storedValue(schema.fields[k], key, Use::Compare);
        Statement& s = cached(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                  .arg(quoted(schema.name), quoted(schema.fields[f].name),
                                       quoted(schema.fields[k].name)));
        bindValue(s, 1, v);
        bindValue(s, 2, kv);
        return run(db(), s);
    }

    // Text is compared by the column's NOCASE collation, so a search for "abc" also deletes "ABC".
    // A null value deletes nothing, as no comparison with NULL is true.
    qint64 deleteWhere(const QString& table, const QString& field, const Value& value) override {
        writable();
        const Schema& schema = userSchema(table);
        int f = requireField(schema, field);
        Value v = storedValue(schema.fields[f], value, Use::Compare);
        Statement& s = cached(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                  .arg(quoted(schema.name), quoted(schema.fields[f].name)));
        bindValue(s, 1, v);
        return run(db(), s);
    }

    // Empties the table but keeps its structure and its catalogue entries.
    qint64 deleteAll(const QString& table) override {
        writable();
        const Schema& schema = userSchema(table);
        Statement s(db(), QStringLiteral("DELETE FROM %1").arg(quoted(schema.name)));
        return run(db(), s);
    }

    // Transactions nest: the first level is a real one, each further level a savepoint named after
    // its number. Each successful call must be matched by one commitTrans or rollback.
    void beginTrans() override {
        noteAbandoned();
        if (abandoned_) {
            // Part of a transaction that is lost already: its end will say so.
            ++depth_;
            return;
        }
        // BEGIN IMMEDIATE takes the write lock now, so another program that is writing is reported
        // here and not halfway through the changes. With depth_ at 1 the savepoint is mv2, the
        // name the end of level 2 will use.
        exec(db(), depth_ == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                               : QStringLiteral("SAVEPOINT mv%1").arg(depth_ + 1));
        ++depth_;
    }

    void commitTrans() override {
        if (depth_ <= 0)
            throw Error(Error::Io, QStringLiteral("没有开始的事务。"));
        noteAbandoned();
        if (abandoned_) {
            // The level is ended although the commit is refused. After an exception from here the
            // caller must not call rollback for this level as well.
            endLevel();
            throw abandonedError();
        }
        const QString sql =
            depth_ == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE mv%1").arg(depth_);
        try {
            // Releasing an inner savepoint makes nothing permanent; its changes become part of the
            // level around it and are written by the outermost COMMIT.
            exec(db(), sql);
        } catch (const Error&) {
            // Nothing of it may stay half done: roll the whole transaction back.
            abandon();
            endLevel();
            throw;
        }
        --depth_;
    }

    void rollback() override {
        // Without an open level this only clears the state, so a rollback too many, or one after
        // closing, does no harm.
        if (depth_ <= 0 || !db_) {
            depth_ = 0;
            abandoned_ = false;
            return;
        }
        noteAbandoned();
        // When the transaction is lost already there is nothing left to undo in the file, and only
        // the level has to be counted down.
        if (!abandoned_) {
            try {
                if (depth_ == 1) {
                    exec(db(), QStringLiteral("ROLLBACK"));
                } else {
                    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it takes
                    // the RELEASE to remove it and keep SQLite's levels in step with depth_.
                    exec(db(), QStringLiteral("ROLLBACK TO mv%1").arg(depth_));
                    exec(db(), QStringLiteral("RELEASE mv%1").arg(depth_));
                }
            } catch (const Error&) {
                abandon();
            }
        }
        endLevel();
        // Cached names and schemas may describe tables that the rollback has just taken away.
        structureChanged();
    }

    void close() override { closeConnection(); }

    // Used for the catalogue tables only, which have no dates of their own; user tables take
    // theirs from the catalogue.
    void setCreated(const QDateTime& when) { created_ = when; }

private:
    // Methods reach the connection through this, so that use after closing throws an Error and
    // does not pass a null handle to SQLite.
    sqlite3* db() const {
        if (!db_)
            throw Error(Error::Io, QStringLiteral("数据库已经关闭。"));
        return db_;
    }

    void closeConnection() {
        // The statements belong to the connection and are finalized before it is closed.
        statements_.clear();
        if (db_) {
            // Unlike sqlite3_close, this variant accepts statements that are still alive, such as
            // one held by an open recordset, and frees the connection when the last of them is
            // finalized.
            sqlite3_close_v2(db_); // rolls back whatever is still open
            db_ = nullptr;
        }
        depth_ = 0;
        abandoned_ = false;
        names_.reset();
        schemas_.clear();
    }

    // The store rolls a transaction back by itself after some failures (a full
    // disk): from then on nothing may run as if it were still open.
    void noteAbandoned() {
        // Autocommit is switched off by BEGIN and comes back only when the transaction ends. With
        // a level still counted, it means that SQLite has ended the transaction itself.
        if (depth_ > 0 && db_ && sqlite3_get_autocommit(db_))
            abandoned_ = true;
    }

    void abandon() {
        if (db_ && !sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        // depth_ stays as it is. The callers that opened the levels still have to end them, and
        // each commit among them will report the loss.
        abandoned_ = true;
        structureChanged();
    }

    void endLevel() {
        // The mark lasts until the outermost level is gone: going from 2 to 1 keeps it, and going
        // from 1 to 0 clears it, so that a new transaction can start.
        if (--depth_ <= 0) {
            depth_ = 0;
            abandoned_ = false;
        }
    }

    static Error abandonedError() {
        return Error(Error::Io,
                     QStringLiteral("事务已经因为前面的错误而撤销，这一组修改都没有保存。"));
    }

    // Every change calls this first. Once the transaction is lost, a write would run on its own in
    // autocommit mode and stay in the file, although the group it belongs to was undone; the
    // second check prevents that.
    void writable() {
        if (isReadOnly())
            throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 是只读的。").arg(path_));
        noteAbandoned();
        if (abandoned_)
            throw abandonedError();
    }

    static Error nullKey(const QString& field) {
        return Error(Error::TypeMismatch, QStringLiteral("主键字段 %1 不能为空。").arg(field));
    }

    // Runs on definitions whose size withOwnSize has already set. Only Text has a range to keep
    // to: 255 is accepted, 0 and 256 are not.
    static void checkField(const FieldDef& f) {
        checkFieldName(f.name);
        if (!isKnownType(f.type))
            throw Error(Error::TypeMismatch,
                        QStringLiteral("字段 %1 的类型代码 %2 无效。").arg(f.name).arg(f.type));
        if (f.type == Text && (f.size < 1 || f.size > 255))
            throw Error(Error::Overflow,
                        QStringLiteral("文本字段 %1 的长度必须在 1 到 255 之间。").arg(f.name));
    }

    // Spares the callers a test for -1: what it returns can be used on schema.fields directly.
    static int requireField(const Schema& schema, const QString& field) {
        int i = schema.fieldIndex(field);
        if (i < 0)
            throw Error(Error::NoSuchField,
                        QStringLiteral("数据表 %1 中没有字段 %2。").arg(schema.name, field));
        return i;
    }

    // Runs a structure change in a write transaction of its own (or as part of
    // the one open), so that what it reads cannot change under it.
    template <typename F> void inTransaction(F&& body) {
        // Stands before the try, because a failed begin has opened no level for rollback to end.
        beginTrans();
        try {
            body();
        } catch (...) {
            rollback();
            throw;
        }
        // Also outside the try. A commit that fails ends its level by itself, and a rollback on
        // top would end the level of an outer caller.
        commitTrans();
        structureChanged();
    }

    // The table's structure read afresh inside the write transaction; refused
    // when the catalogue and the table disagree (another program changed it, or
    // the file is damaged), since a rebuild would lose what the catalogue lacks.
    Schema structureOf(const QString& table) {
        // Dropping the caches forces the reading below to go to the file, which the open
        // transaction keeps from changing.
        structureChanged();
        // A copy, not a reference into schemas_, so it outlives a clearing of the cache during the
        // change.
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

    // Copies the table into one with the given fields, the field at `changed`
    // converted exactly from what is stored and every other value untouched,
    // keeping the order of the rows, then puts the copy in the table's place.
    void rebuild(const Schema& schema, const QList<FieldDef>& fields, int changed) {
        // The three lists run parallel to fields: the column definitions for the new table, one
        // parameter mark each, and the names that decide how its row id can be reached.
        QStringList columns, placeholders, newNames;
        for (const auto& f : fields) {
            columns << quoted(f.name) + u' ' + columnType(f.type);
            placeholders << QStringLiteral("?");
            newNames << f.name;
        }
        // CREATE TABLE would fail if the file already held a table under this name.
        exec(db(), QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(RebuildTable)));
        exec(db(),
             QStringLiteral("CREATE TABLE %1(%2)").arg(quoted(RebuildTable), columns.join(u',')));
        // The row ids carry over where a name reaches them on both sides; else
        // the rows are copied in their stored order.
        const QString newRowid = rowidName(newNames);
        // The two sides may use different names. When a field is renamed to _rowid_, the new
        // table's ids are reached as rowid while the old ones are still read as _rowid_, and they
        // carry over all the same.
        const bool keepRowids = !schema.rowid.isEmpty() && !newRowid.isEmpty();
        // The row id takes the first place on both sides when it is carried along. Field 0 is then
        // in column 1 and goes to parameter 2; without it, column 0 goes to parameter 1.
        const int offset = keepRowids ? 1 : 0;
        Statement insert(db(),
                         QStringLiteral("INSERT INTO %1(%2%3) VALUES(%4%5)")
                             .arg(quoted(RebuildTable), keepRowids ? newRowid + u',' : QString(),
                                  columnList(fields), keepRowids ? QStringLiteral("?,") : QString(),
                                  placeholders.join(u',')));
        QString select = QStringLiteral("SELECT %1%2 FROM %3")
                             .arg(keepRowids ? schema.rowid + u',' : QString(),
                                  columnList(schema.fields), quoted(schema.name));
        // Ordering depends on the old side alone, so the rows keep their order even when the new
        // table hides its row id and numbers them anew.
        if (!schema.rowid.isEmpty())
            select += QStringLiteral(" ORDER BY ") + schema.rowid;
        Statement read(db(), select);
        const FieldDef& from = schema.fields[changed];
        const FieldDef& to = fields[changed];
        // Whether the changed field is the primary key is taken from the old schema, as the
        // indexes do not yet know the new name.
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
                    // Passes the stored value on without going through Value, so its kind and
                    // bytes arrive as they were.
                    sqlite3_bind_value(insert.get(), c + 1 + offset,
                                       sqlite3_column_value(st, c + offset));
                    continue;
                }
                const Value stored = columnValue(st, c + offset, from.type);
                // Thrown at once and not collected with the refused values: a null key is no
                // matter of conversion.
                if (key && std::holds_alternative<std::monostate>(stored))
                    throw nullKey(to.name);
                try {
                    bindValue(insert, c + 1 + offset, convertedStoredValue(from, to, stored));
                } catch (const Error&) {
                    // Five examples are enough for the message, but counting goes on: with 12
                    // refused values it says 12 and shows the first five.
                    if (refused.size() < 5) {
                        std::string shown;
                        appendColumnText(st, c + offset, from.type, shown);
                        refused << QString::fromUtf8(shown.data(), qsizetype(shown.size()));
                    }
                    ++refusedCount;
                    ok = false;
                }
            }
            // One refusal makes the whole change fail, so later rows are only checked and no
            // longer written.
            if (ok && refusedCount == 0)
                run(db(), insert);
        }
        // The loop also ends on a read error. Without this test a partial copy would replace the
        // table.
        if (rc != SQLITE_DONE)
            fail(db(), sqlite3_extended_errcode(db()));
        if (refusedCount > 0)
            throw Error(Error::TypeMismatch,
                        QStringLiteral("字段 %1 中有 %2 个值不能准确地改为新的类型或长度"
                                       "（例如“%3”），字段没有修改。")
                            .arg(from.name)
                            .arg(refusedCount)
                            .arg(refused.join(QStringLiteral("”、“"))));
        // Both statements have to be gone before the tables are swapped; a read still open on the
        // old table would make SQLite refuse the DROP.
        read = Statement();
        insert = Statement();
        // The old table's indexes disappear with it and the copy has none, so the caller has to
        // create them again. Until the transaction commits, the old table can still come back
        // through a rollback.
        exec(db(), QStringLiteral("DROP TABLE %1").arg(quoted(schema.name)));
        exec(db(), QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                       .arg(quoted(RebuildTable), quoted(schema.name)));
    }

    // The position must be free for this table, as tablename and position together are the primary
    // key.
    void insertFieldRow(const QString& table, qint64 position, const FieldDef& f) {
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

    // Runs inside the transaction of the change, so the new time is rolled back with it. Row
    // inserts, updates and deletes do not call it.
    void touch(const QString& table) {
        Statement s(db(), QStringLiteral("UPDATE %1 SET updated = ? WHERE name = ?")
                              .arg(quoted(TablesCatalogue)));
        s.bind(1, nowText());
        s.bind(2, table);
        run(db(), s);
    }

    qint64 rowCount(const QString& table) {
        Statement count(db(), QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table)));
        if (sqlite3_step(count.get()) != SQLITE_ROW)
            fail(db(), sqlite3_extended_errcode(db()));
        return sqlite3_column_int64(count.get(), 0);
    }

    // Ends the life of all references that schema, userSchema, tableNames and cached have
    // returned. Code that needs a Schema across this call has to hold a copy.
    void structureChanged() {
        names_.reset();
        schemas_.clear();
        statements_.clear();
    }

    // Compiles a statement once and finds it again by its exact SQL text. A map does not move its
    // entries, so the reference holds until statements_ is cleared. Users must leave the statement
    // reset, as run does.
    Statement& cached(const QString& sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end())
            it = statements_.emplace(sql, Statement(db(), sql)).first;
        return it->second;
    }

    // What is cached of the structure holds until another program commits a
    // change to the file.
    void forgetIfChangedElsewhere() {
        // This number changes when another connection commits, but not for commits of this one,
        // which is why changes made here call structureChanged themselves.
        Statement& version = cached(QStringLiteral("PRAGMA data_version"));
        const int rc = sqlite3_step(version.get());
        const qint64 now = rc == SQLITE_ROW ? sqlite3_column_int64(version.get(), 0) : -1;
        // Resetting ends the read, so the kept statement does not hold the file between calls.
        sqlite3_reset(version.get());
        if (rc != SQLITE_ROW)
            fail(db(), sqlite3_extended_errcode(db()));
        // dataVersion_ starts at -1, so the first call counts as a change and clears caches that
        // are still empty.
        if (now != dataVersion_) {
            dataVersion_ = now;
            // statements_ is left alone: SQLite compiles a statement again by itself when it finds
            // the schema changed, and version refers to one of its entries.
            names_.reset();
            schemas_.clear();
        }
    }

    // Table names in the engine's order: by name, ignoring case, the
    // catalogue tables among them; each name once.
    const QStringList& tableNames() {
        // Checked on every call, so this is where changes made by other programs are noticed;
        // schema and tableDefPosition get the check by calling this. The reference returned is
        // good until names_ is reset.
        forgetIfChangedElsewhere();
        if (!names_) {
            QStringList names = {TablesCatalogue, FieldsCatalogue, IndexesCatalogue};
            Statement s(db(), QStringLiteral("SELECT name FROM %1").arg(quoted(TablesCatalogue)));
            int rc;
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
                names << s.columnText(0);
            if (rc != SQLITE_DONE)
                fail(db(), sqlite3_extended_errcode(db()));
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                int c = a.compare(b, Qt::CaseInsensitive);
                // Names equal but for letter case are ordered by exact comparison, so the result
                // does not depend on the order in which the rows were read.
                return c != 0 ? c < 0 : a < b;
            });
            // std::unique removes only neighbours, which the sort before it provides for. It
            // matters when the catalogue has a row for one of its own tables, which is in the list
            // already.
            names.erase(std::unique(names.begin(), names.end(),
                                    [](const QString& a, const QString& b) {
                                        return a.compare(b, Qt::CaseInsensitive) == 0;
                                    }),
                        names.end());
            names_ = names;
        }
        return *names_;
    }

    QStringList realColumns(const QString& name) {
        QStringList columns;
        Statement s(db(), QStringLiteral("PRAGMA table_info(%1)").arg(quoted(name)));
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            columns << s.columnText(1);
        if (rc != SQLITE_DONE)
            fail(db(), sqlite3_extended_errcode(db()));
        return columns;
    }

    // The catalogue does not describe itself, so the types are guessed from the declarations:
    // INTEGER columns become Long with size 4, all others Text with size 255. That suffices for
    // showing them.
    QList<FieldDef> catalogueFields(const QString& name) {
        QList<FieldDef> fields;
        Statement s(db(), QStringLiteral("PRAGMA table_info(%1)").arg(quoted(name)));
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            QString type = s.columnText(2);
            fields << FieldDef{s.columnText(1), type.startsWith(u"INTEGER") ? int(Long) : int(Text),
                               type.startsWith(u"INTEGER") ? 4 : 255};
        }
        return fields;
    }

    // Why the file holds no table under that name, or nothing.
    QString objectProblem(const QString& name) {
        // The name is compared without letter case, as SQLite does for its own objects. The type
        // is read along with it, since a view or an index can also stand under the name.
        Statement t(db(), QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? "
                                         "COLLATE NOCASE"));
        t.bind(1, name);
        if (sqlite3_step(t.get()) != SQLITE_ROW)
            return QStringLiteral("文件中没有这个表。");
        if (t.columnText(0) != u"table")
            return QStringLiteral("它在文件中不是数据表。");
        return {};
    }

    // Why the catalogue's fields cannot be read from the table's columns, or nothing.
    static QString fieldProblem(const Schema& schema) {
        if (schema.fields.isEmpty())
            return QStringLiteral("目录中没有它的字段。");
        for (int i = 0; i < schema.fields.size(); ++i) {
            const QString& f = schema.fields[i].name;
            // fieldIndex finds the first match, so a later repeat gives another number: for the
            // names a, b, A the third has i = 2 but is found at 0.
            if (schema.fieldIndex(f) != i)
                return QStringLiteral("字段 %1 在目录中出现了两次。").arg(f);
            // Only one direction is checked. A column that the catalogue does not know leaves the
            // table readable, because queries name their columns; structureOf refuses it later for
            // structure changes through matchesColumns.
            bool present = false;
            for (const QString& c : schema.columns)
                present = present || c.compare(f, Qt::CaseInsensitive) == 0;
            if (!present)
                return QStringLiteral("字段 %1 不在表中。").arg(f);
        }
        return {};
    }

    // Builds the description of a table on first use and keeps it. The name is resolved through
    // the table list, which also notices changes by other programs, so the cached entry is current
    // at the time of the call.
    const Schema& schema(QStringView table) {
        int position = tableDefPosition(table);
        if (position < 0)
            throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(table));
        // The stored spelling replaces the caller's in everything that follows, the error texts
        // and SQL included.
        const QString name = tableNames()[position];
        // The key is in lower case, so every spelling of a name leads to one entry.
        auto it = schemas_.find(name.toLower());
        if (it != schemas_.end())
            return it->second;
        Schema schema;
        schema.name = name;
        if (isCatalogue(name)) {
            schema.fields = catalogueFields(name);
            for (const auto& f : schema.fields)
                schema.columns << f.name;
            schema.rowid = rowidName(schema.columns);
        } else {
            Statement f(db(), QStringLiteral("SELECT name, type, size FROM %1 WHERE tablename = ? "
                                             "ORDER BY position")
                                  .arg(quoted(FieldsCatalogue)));
            f.bind(1, name);
            // ORDER BY position sets the order of the fields and with it the meaning of every
            // field index; gaps between positions make no difference.
            while (sqlite3_step(f.get()) == SQLITE_ROW)
                schema.fields << FieldDef{f.columnText(0), int(sqlite3_column_int(f.get(), 1)),
                                          int(sqlite3_column_int(f.get(), 2))};
            Statement x(db(), QStringLiteral("SELECT name, field, isprimary, isunique FROM %1 "
                                             "WHERE tablename = ? ORDER BY id")
                                  .arg(quoted(IndexesCatalogue)));
            x.bind(1, name);
            while (sqlite3_step(x.get()) == SQLITE_ROW)
                schema.indexes << IndexDef{x.columnText(0), x.columnText(1),
                                           sqlite3_column_int(x.get(), 2) != 0,
                                           sqlite3_column_int(x.get(), 3) != 0};
            // An error while looking at the table is kept as its problem instead of thrown. One
            // damaged table can thus still be listed, and the others stay usable.
            try {
                schema.problem = objectProblem(name);
                if (schema.problem.isEmpty()) {
                    schema.columns = realColumns(name);
                    schema.problem = fieldProblem(schema);
                }
            } catch (const Error& e) {
                schema.problem = e.message();
            }
            // Taken from the real columns, not the catalogue's fields, since a column that the
            // catalogue lacks hides the row id just the same.
            schema.rowid = rowidName(schema.columns);
        }
        return schemas_.emplace(name.toLower(), std::move(schema)).first->second;
    }

    // The way in for changes to rows and, through structureOf, for most changes to structure.
    // Catalogue tables and unreadable tables stop here, so callers can rely on a non-empty list of
    // fields that are all present in the table.
    const Schema& userSchema(const QString& table) {
        const Schema& s = schema(table);
        if (isCatalogue(s.name))
            throw Error(Error::ReadOnly, QStringLiteral("系统表 %1 不能修改。").arg(s.name));
        if (!s.problem.isEmpty())
            throw unreadable(s);
        return s;
    }

    // Owned by this object, and null once closed; db() guards its use.
    sqlite3* db_;
    QString path_;
    QDateTime created_;
    // The number of open levels: 0 is no transaction, 1 the real one, and higher numbers are
    // savepoints.
    int depth_ = 0;
    bool abandoned_ = false;
    qint64 dataVersion_ = -1;
    // Empty means not read yet; once filled it holds at least the three catalogue tables.
    std::optional<QStringList> names_;
    // Keyed by the table's name in lower case.
    std::map<QString, Schema> schemas_;
    // Keyed by the SQL text itself. It must be emptied before the connection is closed.
    std::map<QString, Statement> statements_;
};

// Returns null on failure, leaving the choice of message to the caller. On success the caller owns
// the connection and has to close it.
sqlite3* openConnection(const QString& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // for a null pointer the call does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 2000 milliseconds for another program's lock before SQLite reports busy, which
    // errorFor turns into InUse.
    sqlite3_busy_timeout(db, 2000);
    // A file can hold more than tables; none of it may run here or turn a
    // name into data: no triggers, no views, no double-quoted strings.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Keeps SQL on this connection from editing the stored schema directly. Switching to
    // write-ahead logging remains possible.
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
    // Not every file system records when a file was made; the time of the last change stands in
    // then.
    if (!t.isValid())
        t = info.lastModified();
    // The trip through text cuts the time to whole seconds, the precision the catalogue keeps for
    // the other tables.
    return QDateTime::fromString(t.toString(u"yyyy-MM-dd hh:mm:ss"), u"yyyy-MM-dd hh:mm:ss");
}

} // namespace

std::unique_ptr<Database> openSqliteDatabase(const QString& path) {
    auto notADatabase = [&] {
        return Error(Error::NotADatabase, QStringLiteral("不是可以打开的数据库：%1").arg(path));
    };
    // Without the create flag a missing file is an error and is not made as an empty database.
    sqlite3* db = openConnection(path, SQLITE_OPEN_READWRITE);
    if (!db)
        throw notADatabase();
    // From here the object owns the connection, so the throws below close it.
    auto database = std::make_unique<SqliteDatabase>(db, fullPath(path));
    // The file must be one of ours: the mark, and the catalogue readable.
    Statement id(db, QStringLiteral("PRAGMA application_id"));
    // SQLite does not read the file on opening, so a file of another kind may come to light only
    // at this step, which then fails to give a row. A SQLite file from another program has a row
    // but a different mark.
    if (sqlite3_step(id.get()) != SQLITE_ROW || sqlite3_column_int(id.get(), 0) != ApplicationId)
        throw notADatabase();
    try {
        // Called for its effect: counting makes tableNames read the tables catalogue, and a
        // missing or damaged one throws.
        database->tableDefCount();
    } catch (const Error&) {
        throw notADatabase();
    }
    // Comes after the checks because the switch writes to the file, and a file that is not ours is
    // to be left as it was.
    preferWriteAheadLog(db);
    database->setCreated(fileCreated(path));
    return database;
}

std::unique_ptr<Database> createSqliteDatabase(const QString& path) {
    auto cannotCreate = [&](const QString& why) {
        return Error(Error::CannotCreate, QStringLiteral("不能建立数据库 %1：%2").arg(path, why));
    };
    // SQLite would take an empty name as a request for a temporary database and succeed, leaving
    // no file.
    if (path.isEmpty())
        throw cannotCreate(QStringLiteral("没有给出文件名"));
    // exists follows links and says no for one whose target is missing, so links are tested
    // separately; otherwise the database would be made at the target.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw cannotCreate(QStringLiteral("文件已经存在"));
    sqlite3* db = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db)
        throw cannotCreate(QStringLiteral("无法写入"));
    try {
        exec(db, QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId));
        // The three tables appear together at COMMIT, so another program never sees part of the
        // catalogue.
        exec(db, QStringLiteral("BEGIN"));
        // The key ignores letter case, so a table can be listed only once whatever the spelling,
        // in line with SQLite's own table names.
        exec(db, QStringLiteral("CREATE TABLE %1(name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
                                "created TEXT NOT NULL, updated TEXT NOT NULL, attributes INTEGER "
                                "NOT NULL DEFAULT 0)")
                     .arg(quoted(TablesCatalogue)));
        // The key covers the position but not the field's name. A name listed twice is therefore
        // possible in a file, and fieldProblem looks for it.
        exec(db, QStringLiteral("CREATE TABLE %1(tablename TEXT NOT NULL COLLATE NOCASE, position "
                                "INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, size "
                                "INTEGER NOT NULL, PRIMARY KEY(tablename, position))")
                     .arg(quoted(FieldsCatalogue)));
        // An INTEGER PRIMARY KEY is the row id itself. That is what lets createIndex take the id
        // from sqlite3_last_insert_rowid and build the index name from it.
        exec(db,
             QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY, tablename TEXT NOT NULL "
                            "COLLATE NOCASE, name TEXT NOT NULL, field TEXT NOT NULL, isprimary "
                            "INTEGER NOT NULL, isunique INTEGER NOT NULL)")
                 .arg(quoted(IndexesCatalogue)));
        exec(db, QStringLiteral("COMMIT"));
        preferWriteAheadLog(db);
    } catch (const Error& e) {
        // No object owns the connection yet, so it is closed by hand, and before the removal,
        // since some platforms do not delete a file that is open.
        sqlite3_close_v2(db);
        QFile::remove(path);
        throw cannotCreate(e.message());
    }
    auto database = std::make_unique<SqliteDatabase>(db, fullPath(path));
    database->setCreated(fileCreated(path));
    return database;
}

} // namespace morvane::engine
