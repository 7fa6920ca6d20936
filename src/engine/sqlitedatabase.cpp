#include "engine/sqlitedatabase.h"

#include "common/valuetext.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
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

const QString TablesCatalogue = QStringLiteral("MSysMorvaneTables");
const QString FieldsCatalogue = QStringLiteral("MSysMorvaneFields");
const QString IndexesCatalogue = QStringLiteral("MSysMorvaneIndexes");

bool isCatalogue(QStringView name) {
    return name.compare(TablesCatalogue, Qt::CaseInsensitive) == 0 ||
           name.compare(FieldsCatalogue, Qt::CaseInsensitive) == 0 ||
           name.compare(IndexesCatalogue, Qt::CaseInsensitive) == 0;
}

QString quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString nowText() {
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss");
}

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
    default:
        return QStringLiteral("TEXT");
    }
}

bool isKnownType(int type) {
    return isNumericType(type) || type == Date || type == Binary || type == Text || type == Memo ||
           type == Time;
}

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const QString& sql) {
        const QByteArray utf8 = sql.toUtf8();
        int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK)
            throw Error(Error::Io, QString::fromUtf8(sqlite3_errmsg(db)));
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

[[noreturn]] void fail(sqlite3* db, int rc) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    int primary = rc & 0xff;
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
        throw Error(Error::DuplicateKey,
                    QStringLiteral("主键或唯一索引中出现重复的值，记录未能保存。"));
    if (primary == SQLITE_READONLY)
        throw Error(Error::ReadOnly, QStringLiteral("数据库是只读的：%1").arg(message));
    throw Error(Error::Io, message);
}

void exec(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        fail(db, sqlite3_extended_errcode(db));
}

// Runs a statement to its end; returns the number of rows it changed.
qint64 run(sqlite3* db, Statement& s) {
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    int ext = sqlite3_extended_errcode(db);
    sqlite3_reset(s.get());
    sqlite3_clear_bindings(s.get());
    if (rc != SQLITE_DONE)
        fail(db, ext);
    return sqlite3_changes64(db);
}

bool roundsToRange(double v, double lo, double hi, qint64& out) {
    double r = std::nearbyint(v); // ties to even, as the engine rounds
    if (!(r >= lo && r <= hi))
        return false;
    out = qint64(r);
    return true;
}

// A typed value ready to bind.
using Bound = std::variant<std::monostate, qint64, double, QString, QByteArray>;

std::optional<double> numberFromText(const QString& text, int type) {
    const QString t = text.trimmed();
    if (type == Boolean) {
        static const QStringList yes = {QStringLiteral("true"), QStringLiteral("yes"),
                                        QStringLiteral("on")};
        static const QStringList no = {QStringLiteral("false"), QStringLiteral("no"),
                                       QStringLiteral("off")};
        if (yes.contains(t.toLower()))
            return -1.0;
        if (no.contains(t.toLower()))
            return 0.0;
    }
    static const QRegularExpression number(
        QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?$)"));
    if (!number.match(t).hasMatch())
        return std::nullopt;
    QString c = t;
    c.replace(u'd', u'e').replace(u'D', u'e');
    return c.toDouble();
}

enum class Use { Store, Compare };

// Converts a value to what a field of the given definition stores, by the
// Access engine's rules. Raises the engine's error when it cannot. A value only
// compared with the field may be longer than the field holds.
Bound convert(const FieldDef& f, const Value& v, Use use = Use::Store) {
    if (std::holds_alternative<std::monostate>(v))
        return std::monostate{};
    const QString field = f.name;
    auto mismatch = [&](const QString& shown) -> Error {
        return Error(Error::TypeMismatch,
                     QStringLiteral("字段 %1 不能接受值“%2”：数据类型不符。").arg(field, shown));
    };
    auto overflow = [&](const QString& shown) -> Error {
        return Error(Error::Overflow,
                     QStringLiteral("字段 %1 不能接受值“%2”：数值超出范围。").arg(field, shown));
    };

    switch (f.type) {
    case Text:
    case Memo: {
        QString s;
        if (auto t = std::get_if<QString>(&v))
            s = *t;
        else if (auto d = std::get_if<double>(&v))
            s = doubleText(*d);
        else if (auto i = std::get_if<qint64>(&v))
            s = QString::number(*i);
        else
            throw mismatch(QStringLiteral("(二进制)"));
        if (use == Use::Store && f.type == Text && f.size > 0 && s.size() > f.size)
            throw Error(Error::ValueTooLong,
                        QStringLiteral("字段 %1 最多容纳 %2 个字符，值“%3”太长。")
                            .arg(field)
                            .arg(f.size)
                            .arg(s));
        return s;
    }
    case Date:
    case Time: {
        if (auto t = std::get_if<QString>(&v)) {
            auto d = parseDateText(*t);
            if (!d)
                throw mismatch(*t);
            return dateText(*d);
        }
        if (auto d = std::get_if<double>(&v))
            return dateText(dateFromSerial(*d));
        if (auto i = std::get_if<qint64>(&v))
            return dateText(dateFromSerial(double(*i)));
        throw mismatch(QStringLiteral("(二进制)"));
    }
    case Binary: {
        QByteArray bytes;
        if (auto b = std::get_if<QByteArray>(&v))
            bytes = *b;
        else if (auto t = std::get_if<QString>(&v))
            bytes = t->toUtf8();
        else if (auto d = std::get_if<double>(&v))
            bytes = doubleText(*d).toUtf8();
        else if (auto i = std::get_if<qint64>(&v))
            bytes = QByteArray::number(*i);
        if (use == Use::Store && f.size > 0 && bytes.size() > f.size)
            throw Error(Error::ValueTooLong,
                        QStringLiteral("字段 %1 最多容纳 %2 个字节。").arg(field).arg(f.size));
        return bytes;
    }
    default:
        break;
    }

    // Number fields.
    double d = 0;
    QString shown;
    if (auto t = std::get_if<QString>(&v)) {
        auto n = numberFromText(*t, f.type);
        if (!n)
            throw mismatch(*t);
        d = *n;
        shown = *t;
    } else if (auto x = std::get_if<double>(&v)) {
        d = *x;
        shown = doubleText(d);
    } else if (auto i = std::get_if<qint64>(&v)) {
        if (f.type != Single && f.type != Double && f.type != Currency) {
            qint64 lo = 0, hi = 0;
            switch (f.type) {
            case Boolean:
                return qint64(*i != 0 ? -1 : 0);
            case Byte:
                lo = 0, hi = 255;
                break;
            case Integer:
                lo = -32768, hi = 32767;
                break;
            default:
                lo = INT32_MIN, hi = INT32_MAX;
                break;
            }
            if (*i < lo || *i > hi)
                throw overflow(QString::number(*i));
            return *i;
        }
        d = double(*i);
        shown = QString::number(*i);
    } else {
        throw mismatch(QStringLiteral("(二进制)"));
    }
    if (!std::isfinite(d))
        throw overflow(shown);

    qint64 n = 0;
    switch (f.type) {
    case Boolean:
        return qint64(d != 0 ? -1 : 0);
    case Byte:
        if (!roundsToRange(d, 0, 255, n))
            throw overflow(shown);
        return n;
    case Integer:
        if (!roundsToRange(d, -32768, 32767, n))
            throw overflow(shown);
        return n;
    case Long:
        if (!roundsToRange(d, INT32_MIN, INT32_MAX, n))
            throw overflow(shown);
        return n;
    case Currency:
        if (!roundsToRange(d * 10000.0, -9.2233720368547e18, 9.2233720368547e18, n))
            throw overflow(shown);
        return n;
    case Single:
        if (std::fabs(d) > FLT_MAX)
            throw overflow(shown);
        return double(float(d));
    default:
        return d;
    }
}

// Like convert(), but a number whose fraction a whole-number type would round
// away is refused rather than changed.
Bound convertWhole(const FieldDef& f, const QString& text) {
    Bound b = convert(f, text);
    switch (f.type) {
    case Byte:
    case Integer:
    case Long:
        if (auto n = numberFromText(text, f.type); n && *n != std::nearbyint(*n))
            throw Error(Error::TypeMismatch, QStringLiteral("“%1”不是整数。").arg(text));
        break;
    case Currency:
        if (auto n = numberFromText(text, f.type);
            n && std::fabs(double(std::get<qint64>(b)) - *n * 10000.0) >
                     1e-9 * std::max(1.0, std::fabs(*n * 10000.0)))
            throw Error(Error::TypeMismatch, QStringLiteral("“%1”的小数位太多。").arg(text));
        break;
    default:
        break;
    }
    return b;
}

void bindValue(Statement& s, int index, const Bound& b) {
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

void appendColumnText(sqlite3_stmt* st, int column, int type, std::string& out) {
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
        if (storage == SQLITE_INTEGER) {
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
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    out.append(text, size_t(sqlite3_column_bytes(st, column)));
}

Value columnValue(sqlite3_stmt* st, int column, int type) {
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_NULL:
        return std::monostate{};
    case SQLITE_INTEGER:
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

struct Schema {
    QString name; // as stored
    QList<FieldDef> fields;
    QList<IndexDef> indexes;

    int fieldIndex(QStringView field) const {
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    bool isPrimaryField(int i) const {
        for (const auto& x : indexes)
            if (x.primary && x.field.compare(fields[i].name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

class SqliteDatabase;

class SqliteRecordset final : public Recordset {
public:
    SqliteRecordset(sqlite3* db, Schema schema) : db_(db), schema_(std::move(schema)) {
        QStringList columns;
        for (const auto& f : schema_.fields)
            columns << quoted(f.name);
        select_ = QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                      .arg(columns.join(u','), quoted(schema_.name));
        seek(0);
        empty_ = eof_;
    }

    QString name() const override { return schema_.name; }
    const QList<FieldDef>& fields() const override { return schema_.fields; }

    void moveFirst() override {
        requireRecords();
        seek(0);
    }
    void moveNext() override {
        if (eof_)
            throw noCurrent();
        step();
    }
    void moveLast() override {
        requireRecords();
        Statement count(db_, QStringLiteral("SELECT count(*) FROM %1").arg(quoted(schema_.name)));
        qint64 total =
            sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : 0;
        if (total <= 0)
            throw noCurrent();
        seek(total - 1);
    }
    bool eof() const override { return eof_; }
    bool bof() const override { return empty_; }
    qint64 recordCount() const override { return reached_; }

    Value value(int field) const override {
        checkCurrent(field);
        return columnValue(stmt_.get(), field, schema_.fields[field].type);
    }
    void appendText(int field, std::string& utf8) const override {
        checkCurrent(field);
        appendColumnText(stmt_.get(), field, schema_.fields[field].type, utf8);
    }

    void close() override {
        stmt_ = Statement();
        eof_ = true;
    }

private:
    Error noCurrent() const {
        return Error(Error::NoCurrentRecord, QStringLiteral("无当前记录。"));
    }

    void requireRecords() {
        if (empty_)
            throw noCurrent();
    }

    void checkCurrent(int field) const {
        if (eof_ || !stmt_.get())
            throw noCurrent();
        if (field < 0 || field >= schema_.fields.size())
            throw Error(Error::NoSuchField, QStringLiteral("字段序号 %1 不存在。").arg(field));
    }

    void seek(qint64 position) {
        if (position == 0) {
            stmt_ = Statement(db_, select_);
        } else {
            stmt_ = Statement(db_, select_ + QStringLiteral(" LIMIT -1 OFFSET ?"));
            sqlite3_bind_int64(stmt_.get(), 1, position);
        }
        position_ = position - 1;
        eof_ = false;
        step();
    }

    void step() {
        int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) {
            ++position_;
            reached_ = std::max(reached_, position_ + 1);
        } else if (rc == SQLITE_DONE) {
            eof_ = true;
        } else {
            eof_ = true;
            fail(db_, sqlite3_extended_errcode(db_));
        }
    }

    sqlite3* db_;
    Schema schema_;
    QString select_;
    Statement stmt_;
    qint64 position_ = -1;
    qint64 reached_ = 0;
    bool eof_ = true;
    bool empty_ = true;
};

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}
    ~SqliteDatabase() override { closeConnection(); }

    QString name() const override { return path_; }
    bool isReadOnly() const override { return db_ && sqlite3_db_readonly(db_, "main") == 1; }
    bool isOpen() const override { return db_ != nullptr; }

    int tableDefCount() override { return int(tableNames().size()); }

    TableDef tableDef(int position) override {
        const QStringList& names = tableNames();
        if (position < 0 || position >= names.size())
            throw Error(Error::NoSuchTable, QStringLiteral("数据表序号 %1 不存在。").arg(position));
        const QString& name = names[position];
        TableDef def;
        def.name = name;
        if (isCatalogue(name)) {
            def.attributes = attributes::SystemObject;
            def.updatable = false;
            def.fields = catalogueFields(name);
        } else {
            Statement s(db(), QStringLiteral("SELECT created, updated, attributes FROM %1 "
                                             "WHERE name = ?")
                                  .arg(quoted(TablesCatalogue)));
            s.bind(1, name);
            if (sqlite3_step(s.get()) == SQLITE_ROW) {
                def.dateCreated = QDateTime::fromString(s.columnText(0), u"yyyy-MM-dd hh:mm:ss");
                def.lastUpdated = QDateTime::fromString(s.columnText(1), u"yyyy-MM-dd hh:mm:ss");
                def.attributes = qint32(sqlite3_column_int64(s.get(), 2));
            }
            def.updatable = !isReadOnly();
            const Schema& schema = this->schema(name);
            def.fields = schema.fields;
            def.indexes = schema.indexes;
        }
        Statement count(db(), QStringLiteral("SELECT count(*) FROM %1").arg(quoted(name)));
        if (sqlite3_step(count.get()) == SQLITE_ROW)
            def.recordCount = sqlite3_column_int64(count.get(), 0);
        if (isCatalogue(name))
            def.dateCreated = def.lastUpdated = created_;
        return def;
    }

    int tableDefPosition(QStringView name) override {
        const QStringList& names = tableNames();
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    void createTable(const QString& name, const QList<FieldDef>& fields) override {
        writable();
        checkName(name, QStringLiteral("表"));
        if (tableDefPosition(name) >= 0)
            throw Error(Error::DuplicateName, QStringLiteral("数据表 %1 已经存在。").arg(name));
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
            exec(db(), QStringLiteral("CREATE TABLE %1(%2)").arg(quoted(name), columns.join(u',')));
            Statement t(db(), QStringLiteral("INSERT INTO %1(name, created, updated, attributes) "
                                             "VALUES(?, ?, ?, 0)")
                                  .arg(quoted(TablesCatalogue)));
            t.bind(1, name);
            t.bind(2, nowText());
            t.bind(3, nowText());
            run(db(), t);
            for (int i = 0; i < fields.size(); ++i)
                insertFieldRow(name, i, fields[i]);
        });
        structureChanged();
    }

    void deleteTable(const QString& name) override {
        writable();
        const Schema schema = this->schema(name);
        if (isCatalogue(schema.name))
            throw Error(Error::ReadOnly, QStringLiteral("不能删除系统表 %1。").arg(name));
        inTransaction([&] {
            exec(db(), QStringLiteral("DROP TABLE %1").arg(quoted(schema.name)));
            for (const QString& catalogue : {TablesCatalogue, FieldsCatalogue, IndexesCatalogue}) {
                QString column = catalogue == TablesCatalogue ? QStringLiteral("name")
                                                              : QStringLiteral("tablename");
                Statement s(
                    db(),
                    QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(catalogue), column));
                s.bind(1, schema.name);
                run(db(), s);
            }
        });
        structureChanged();
    }

    void appendField(const QString& table, const FieldDef& field) override {
        writable();
        const Schema schema = userSchema(table);
        checkField(field);
        if (schema.fieldIndex(field.name) >= 0)
            throw Error(Error::DuplicateName, QStringLiteral("字段 %1 已经存在。").arg(field.name));
        inTransaction([&] {
            exec(db(), QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                           .arg(quoted(schema.name), quoted(field.name), columnType(field.type)));
            insertFieldRow(schema.name, int(schema.fields.size()), field);
            touch(schema.name);
        });
        structureChanged();
    }

    void deleteField(const QString& table, const QString& field) override {
        writable();
        const Schema schema = userSchema(table);
        int i = schema.fieldIndex(field);
        if (i < 0)
            throw Error(Error::NoSuchField, QStringLiteral("字段 %1 不存在。").arg(field));
        if (schema.fields.size() == 1)
            throw Error(Error::Io, QStringLiteral("不能删除数据表的唯一字段 %1。").arg(field));
        const QString& stored = schema.fields[i].name;
        // As in the Access engine, a field that an index uses cannot be deleted.
        for (const auto& x : schema.indexes)
            if (x.field.compare(stored, Qt::CaseInsensitive) == 0)
                throw Error(
                    Error::ReadOnly,
                    QStringLiteral("字段 %1 是索引 %2 的一部分，不能删除。").arg(stored, x.name));
        inTransaction([&] {
            exec(db(), QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                           .arg(quoted(schema.name), quoted(stored)));
            Statement del(db(),
                          QStringLiteral("DELETE FROM %1 WHERE tablename = ? AND position = ?")
                              .arg(quoted(FieldsCatalogue)));
            del.bind(1, schema.name);
            del.bind(2, qint64(i));
            run(db(), del);
            Statement shift(db(), QStringLiteral("UPDATE %1 SET position = position - 1 "
                                                 "WHERE tablename = ? AND position > ?")
                                      .arg(quoted(FieldsCatalogue)));
            shift.bind(1, schema.name);
            shift.bind(2, qint64(i));
            run(db(), shift);
            touch(schema.name);
        });
        structureChanged();
    }

    void replaceField(const QString& table, const QString& field,
                      const FieldDef& replacement) override {
        writable();
        const Schema schema = userSchema(table);
        const int i = requireField(schema, field);
        checkField(replacement);
        const int other = schema.fieldIndex(replacement.name);
        if (other >= 0 && other != i)
            throw Error(Error::DuplicateName,
                        QStringLiteral("字段 %1 已经存在。").arg(replacement.name));
        QList<FieldDef> fields = schema.fields;
        const FieldDef old = fields[i];
        fields[i] = replacement;

        const QString temp =
            QStringLiteral("mv_rebuild_%1").arg(QDateTime::currentMSecsSinceEpoch());
        QStringList columns, names, placeholders;
        for (const auto& f : fields) {
            columns << quoted(f.name) + u' ' + columnType(f.type);
            names << quoted(f.name);
            placeholders << QStringLiteral("?");
        }
        inTransaction([&] {
            exec(db(), QStringLiteral("CREATE TABLE %1(%2)").arg(quoted(temp), columns.join(u',')));
            Statement insert(db(),
                             QStringLiteral("INSERT INTO %1(rowid,%2) VALUES(?,%3)")
                                 .arg(quoted(temp), names.join(u','), placeholders.join(u',')));
            QStringList oldNames;
            for (const auto& f : schema.fields)
                oldNames << quoted(f.name);
            Statement read(db(), QStringLiteral("SELECT rowid,%1 FROM %2")
                                     .arg(oldNames.join(u','), quoted(schema.name)));
            QStringList refused;
            qint64 refusedCount = 0;
            std::string text;
            while (sqlite3_step(read.get()) == SQLITE_ROW) {
                sqlite3_bind_int64(insert.get(), 1, sqlite3_column_int64(read.get(), 0));
                for (int c = 0; c < fields.size(); ++c) {
                    sqlite3_stmt* st = read.get();
                    if (c != i) {
                        sqlite3_bind_value(insert.get(), c + 2, sqlite3_column_value(st, c + 1));
                        continue;
                    }
                    if (sqlite3_column_type(st, c + 1) == SQLITE_NULL) {
                        if (schema.isPrimaryField(i))
                            throw nullKey(replacement.name);
                        sqlite3_bind_null(insert.get(), c + 2);
                        continue;
                    }
                    // The value carries over through the text it shows.
                    text.clear();
                    appendColumnText(st, c + 1, old.type, text);
                    const QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
                    try {
                        Bound b = convertWhole(replacement, shown);
                        bindValue(insert, c + 2, b);
                    } catch (const Error&) {
                        if (refused.size() < 5)
                            refused << shown;
                        ++refusedCount;
                        continue;
                    }
                }
                if (refusedCount == 0)
                    run(db(), insert);
            }
            if (refusedCount > 0)
                throw Error(
                    Error::TypeMismatch,
                    QStringLiteral("字段 %1 中有 %2 个值不能改为新的类型或长度（例如“%3”），"
                                   "字段没有修改。")
                        .arg(old.name)
                        .arg(refusedCount)
                        .arg(refused.join(QStringLiteral("”、“"))));
            exec(db(), QStringLiteral("DROP TABLE %1").arg(quoted(schema.name)));
            exec(db(), QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                           .arg(quoted(temp), quoted(schema.name)));
            Statement f(db(), QStringLiteral("UPDATE %1 SET name = ?, type = ?, size = ? "
                                             "WHERE tablename = ? AND position = ?")
                                  .arg(quoted(FieldsCatalogue)));
            f.bind(1, replacement.name);
            f.bind(2, qint64(replacement.type));
            f.bind(3, qint64(replacement.size));
            f.bind(4, schema.name);
            f.bind(5, qint64(i));
            run(db(), f);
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
            while (sqlite3_step(ix.get()) == SQLITE_ROW)
                exec(db(), QStringLiteral("CREATE %1INDEX %2 ON %3(%4)")
                               .arg(sqlite3_column_int(ix.get(), 2) ? QStringLiteral("UNIQUE ")
                                                                    : QString(),
                                    indexName(sqlite3_column_int64(ix.get(), 0)),
                                    quoted(schema.name), quoted(ix.columnText(1))));
            touch(schema.name);
        });
        structureChanged();
    }

    void createIndex(const QString& table, const IndexDef& index) override {
        writable();
        const Schema schema = userSchema(table);
        checkName(index.name, QStringLiteral("索引"));
        int f = schema.fieldIndex(index.field);
        if (f < 0)
            throw Error(Error::NoSuchField, QStringLiteral("字段 %1 不存在。").arg(index.field));
        for (const auto& x : schema.indexes) {
            if (x.name.compare(index.name, Qt::CaseInsensitive) == 0)
                throw Error(Error::DuplicateName,
                            QStringLiteral("索引 %1 已经存在。").arg(index.name));
            if (x.primary && index.primary)
                throw Error(Error::DuplicateName, QStringLiteral("数据表已经有主键。"));
        }
        inTransaction([&] {
            Statement s(db(), QStringLiteral("INSERT INTO %1(tablename, name, field, isprimary, "
                                             "isunique) VALUES(?, ?, ?, ?, ?)")
                                  .arg(quoted(IndexesCatalogue)));
            s.bind(1, schema.name);
            s.bind(2, index.name);
            s.bind(3, schema.fields[f].name);
            s.bind(4, qint64(index.primary));
            s.bind(5, qint64(index.primary || index.unique));
            run(db(), s);
            qint64 id = sqlite3_last_insert_rowid(db());
            exec(db(),
                 QStringLiteral("CREATE %1INDEX %2 ON %3(%4)")
                     .arg(index.primary || index.unique ? QStringLiteral("UNIQUE ") : QString(),
                          indexName(id), quoted(schema.name), quoted(schema.fields[f].name)));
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
        structureChanged();
    }

    std::unique_ptr<Recordset> openRecordset(const QString& table) override {
        return std::make_unique<SqliteRecordset>(db(), schema(table));
    }

    qint64 insertRow(const QString& table, const QList<Value>& values) override {
        writable();
        const Schema& schema = userSchema(table);
        if (values.size() != schema.fields.size())
            throw Error(Error::TypeMismatch,
                        QStringLiteral("数据表 %1 有 %2 个字段，给出的值却有 %3 个。")
                            .arg(schema.name)
                            .arg(schema.fields.size())
                            .arg(values.size()));
        std::vector<Bound> bound;
        bound.reserve(size_t(values.size()));
        for (int i = 0; i < values.size(); ++i) {
            bound.push_back(convert(schema.fields[i], values[i]));
            if (std::holds_alternative<std::monostate>(bound.back()) && schema.isPrimaryField(i))
                throw nullKey(schema.fields[i].name);
        }
        QString placeholders = QStringLiteral("?");
        placeholders += QStringLiteral(",?").repeated(values.size() - 1);
        Statement& s = cached(
            QStringLiteral("INSERT INTO %1 VALUES(%2)").arg(quoted(schema.name), placeholders));
        for (size_t i = 0; i < bound.size(); ++i)
            bindValue(s, int(i) + 1, bound[i]);
        return run(db(), s);
    }

    qint64 updateField(const QString& table, const QString& field, const Value& value,
                       const QString& keyField, const Value& key) override {
        writable();
        const Schema& schema = userSchema(table);
        int f = requireField(schema, field);
        int k = requireField(schema, keyField);
        Bound v = convert(schema.fields[f], value);
        if (std::holds_alternative<std::monostate>(v) && schema.isPrimaryField(f))
            throw nullKey(schema.fields[f].name);
        Bound kv = convert(schema.fields[k], key, Use::Compare);
        Statement& s = cached(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                  .arg(quoted(schema.name), quoted(schema.fields[f].name),
                                       quoted(schema.fields[k].name)));
        bindValue(s, 1, v);
        bindValue(s, 2, kv);
        return run(db(), s);
    }

    qint64 deleteWhere(const QString& table, const QString& field, const Value& value) override {
        writable();
        const Schema& schema = userSchema(table);
        int f = requireField(schema, field);
        Bound v = convert(schema.fields[f], value, Use::Compare);
        Statement& s = cached(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                  .arg(quoted(schema.name), quoted(schema.fields[f].name)));
        bindValue(s, 1, v);
        return run(db(), s);
    }

    qint64 deleteAll(const QString& table) override {
        writable();
        const Schema& schema = userSchema(table);
        Statement s(db(), QStringLiteral("DELETE FROM %1").arg(quoted(schema.name)));
        return run(db(), s);
    }

    void beginTrans() override { exec(db(), QStringLiteral("SAVEPOINT mv%1").arg(++depth_)); }
    void commitTrans() override {
        if (depth_ <= 0)
            throw Error(Error::Io, QStringLiteral("没有开始的事务。"));
        exec(db(), QStringLiteral("RELEASE mv%1").arg(depth_--));
    }
    void rollback() override {
        if (depth_ <= 0)
            throw Error(Error::Io, QStringLiteral("没有开始的事务。"));
        exec(db(), QStringLiteral("ROLLBACK TO mv%1").arg(depth_));
        exec(db(), QStringLiteral("RELEASE mv%1").arg(depth_--));
        structureChanged();
    }

    void close() override { closeConnection(); }

    void setCreated(const QDateTime& when) { created_ = when; }

private:
    sqlite3* db() const {
        if (!db_)
            throw Error(Error::Io, QStringLiteral("数据库已经关闭。"));
        return db_;
    }

    void closeConnection() {
        statements_.clear();
        if (db_) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        names_.reset();
        schemas_.clear();
    }

    void writable() const {
        if (isReadOnly())
            throw Error(Error::ReadOnly, QStringLiteral("数据库 %1 是只读的。").arg(path_));
    }

    static Error nullKey(const QString& field) {
        return Error(Error::TypeMismatch, QStringLiteral("主键字段 %1 不能为空。").arg(field));
    }

    static void checkField(const FieldDef& f) {
        checkName(f.name, QStringLiteral("字段"));
        if (!isKnownType(f.type))
            throw Error(Error::TypeMismatch,
                        QStringLiteral("字段 %1 的类型代码 %2 无效。").arg(f.name).arg(f.type));
        if (f.type == Text && (f.size < 1 || f.size > 255))
            throw Error(Error::Overflow,
                        QStringLiteral("文本字段 %1 的长度必须在 1 到 255 之间。").arg(f.name));
    }

    static int requireField(const Schema& schema, const QString& field) {
        int i = schema.fieldIndex(field);
        if (i < 0)
            throw Error(Error::NoSuchField,
                        QStringLiteral("数据表 %1 中没有字段 %2。").arg(schema.name, field));
        return i;
    }

    static QString indexName(qint64 id) { return QStringLiteral("\"mvidx_%1\"").arg(id); }

    template <typename F> void inTransaction(F&& body) {
        beginTrans();
        try {
            body();
        } catch (...) {
            try {
                rollback();
            } catch (...) {
            }
            throw;
        }
        commitTrans();
    }

    void insertFieldRow(const QString& table, int position, const FieldDef& f) {
        Statement s(db(), QStringLiteral("INSERT INTO %1(tablename, position, name, type, size) "
                                         "VALUES(?, ?, ?, ?, ?)")
                              .arg(quoted(FieldsCatalogue)));
        s.bind(1, table);
        s.bind(2, qint64(position));
        s.bind(3, f.name);
        s.bind(4, qint64(f.type));
        s.bind(5, qint64(f.size));
        run(db(), s);
    }

    void touch(const QString& table) {
        Statement s(db(), QStringLiteral("UPDATE %1 SET updated = ? WHERE name = ?")
                              .arg(quoted(TablesCatalogue)));
        s.bind(1, nowText());
        s.bind(2, table);
        run(db(), s);
    }

    void structureChanged() {
        names_.reset();
        schemas_.clear();
        statements_.clear();
    }

    Statement& cached(const QString& sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end())
            it = statements_.emplace(sql, Statement(db(), sql)).first;
        return it->second;
    }

    // Table names in the engine's order: by name, ignoring case, the
    // catalogue tables among them.
    const QStringList& tableNames() {
        if (!names_) {
            QStringList names = {TablesCatalogue, FieldsCatalogue, IndexesCatalogue};
            Statement s(db(), QStringLiteral("SELECT name FROM %1").arg(quoted(TablesCatalogue)));
            while (sqlite3_step(s.get()) == SQLITE_ROW)
                names << s.columnText(0);
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                int c = a.compare(b, Qt::CaseInsensitive);
                return c != 0 ? c < 0 : a < b;
            });
            names_ = names;
        }
        return *names_;
    }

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

    const Schema& schema(QStringView table) {
        int position = tableDefPosition(table);
        if (position < 0)
            throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(table));
        const QString name = tableNames()[position];
        auto it = schemas_.find(name.toLower());
        if (it != schemas_.end())
            return it->second;
        Schema schema;
        schema.name = name;
        if (isCatalogue(name)) {
            schema.fields = catalogueFields(name);
        } else {
            Statement f(db(), QStringLiteral("SELECT name, type, size FROM %1 WHERE tablename = ? "
                                             "ORDER BY position")
                                  .arg(quoted(FieldsCatalogue)));
            f.bind(1, name);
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
        }
        return schemas_.emplace(name.toLower(), std::move(schema)).first->second;
    }

    const Schema& userSchema(const QString& table) {
        const Schema& s = schema(table);
        if (isCatalogue(s.name))
            throw Error(Error::ReadOnly, QStringLiteral("系统表 %1 不能修改。").arg(s.name));
        return s;
    }

    sqlite3* db_;
    QString path_;
    QDateTime created_;
    int depth_ = 0;
    std::optional<QStringList> names_;
    std::map<QString, Schema> schemas_;
    std::map<QString, Statement> statements_;
};

sqlite3* openConnection(const QString& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    return db;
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
    database->setCreated(fileCreated(path));
    return database;
}

std::unique_ptr<Database> createSqliteDatabase(const QString& path) {
    auto cannotCreate = [&](const QString& why) {
        return Error(Error::CannotCreate, QStringLiteral("不能建立数据库 %1：%2").arg(path, why));
    };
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
