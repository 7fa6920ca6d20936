/*
 * Builds the list of tables of a PostgreSQL study from its catalogue tables and answers lookups by
 * name or position from it. The list is cached in tables_: tables() checks for changes made
 * elsewhere and loads it when it is missing, and the lookups start from there. Positions are
 * indexes into the sorted list, system tables included, so they hold only as long as that list
 * does. The free functions map field types to column types and turn the server's text back into
 * engine values, so the two must agree on each type.
 */
#include "engine/postgres/database.h"
#include "engine/postgres/recordset.h"

#include <algorithm>

namespace morvane::engine::postgres {

namespace {

// The catalogue's own tables, listed with the fields the native store's have.
std::vector<Table> systemTables(const PostgresDatabase& db) {
    const auto text = [](const char* name) {
        return FieldDef{QString::fromLatin1(name), Text, 255};
    };
    const auto number = [](const char* name) {
        return FieldDef{QString::fromLatin1(name), Long, 4};
    };
    // The catalogue tables have no rows describing themselves, so their definitions are built
    // here; their dates stay unset, and definition() puts the database's own in place.
    std::vector<Table> out;
    const auto add = [&](const QString& name, const QList<FieldDef>& fields) {
        Table t;
        t.name = name;
        t.ident = db.object(name);
        t.fields = fields;
        for (const auto& f : fields)
            t.columns << db.conn().identifier(f.name);
        t.system = true;
        t.attributes = attributes::SystemObject;
        out.push_back(std::move(t));
    };
    add(TablesCatalogue, {text("name"), text("created"), text("updated"), number("attributes")});
    add(FieldsCatalogue,
        {text("tablename"), number("position"), text("name"), number("type"), number("size")});
    add(IndexesCatalogue, {number("id"), text("tablename"), text("name"), text("field"),
                           number("isprimary"), number("isunique")});
    return out;
}

QDateTime catalogueTime(const QString& text) {
    QDateTime t = QDateTime::fromString(text, u"yyyy-MM-dd hh:mm:ss");
    // Relabels the parsed clock reading as UTC without shifting it; text in another form gives an
    // invalid time.
    t.setTimeSpec(Qt::UTC);
    return t;
}

} // namespace

// Folds only the 26 ASCII letters, so the result does not depend on the database's locale as
// lower() would. The expression goes into the SQL as it stands, so it must already be quoted.
QString folded(const QString& expression) {
    return QStringLiteral("translate(%1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
                          "'abcdefghijklmnopqrstuvwxyz')")
        .arg(expression);
}

QString columnType(const FieldDef& f) {
    switch (f.type) {
    case Boolean:
        return QStringLiteral("boolean");
    // PostgreSQL has no one-byte integer, so Byte shares smallint and the column itself does not
    // hold values to a byte's range.
    case Byte:
    case Integer:
        return QStringLiteral("smallint");
    case Long:
        return QStringLiteral("integer");
    case Currency:
        return QStringLiteral("bigint"); // ten-thousandths, exact
    case Single:
        return QStringLiteral("real");
    case Double:
        return QStringLiteral("double precision");
    case Date:
    case Time:
        // No fractions of a second, which keeps the text in the one form that columnValue expects.
        return QStringLiteral("timestamp(0)");
    case Binary:
        return QStringLiteral("bytea");
    case Text:
        return QStringLiteral("varchar(%1)").arg(f.size > 0 ? f.size : 255);
    default:
        return QStringLiteral("text");
    }
}

Value columnValue(const char* data, int size, int type) {
    // Wraps the caller's buffer without copying, so it must not outlive this call; each return
    // below makes a value of its own. Null has no form here: empty input gives 0 or an empty
    // value.
    const QByteArray bytes = QByteArray::fromRawData(data, size);
    switch (type) {
    case Boolean:
        // True is -1 and false 0, not 1 and 0.
        return qint64(size > 0 && data[0] == 't' ? -1 : 0);
    case Byte:
    case Integer:
    case Long:
    case Currency:
        return bytes.toLongLong();
    case Single:
        // Parsed as a float first, so the value is the one the real column holds: "0.1" becomes
        // about 0.100000001, not the nearest double to 0.1.
        return double(bytes.toFloat());
    case Double:
        return bytes.toDouble();
    case Date:
    case Time: {
        // "yyyy-MM-dd hh:mm:ss", a day alone as the engine keeps it.
        QString text = QString::fromLatin1(bytes);
        // "2024-03-05 00:00:00" loses its last 9 characters and becomes "2024-03-05"; a Time field
        // at midnight is cut the same way.
        if (text.endsWith(u" 00:00:00"))
            text.chop(9);
        return text;
    }
    case Binary:
        // The server's hex form: \x4142 becomes the two bytes "AB". Without the prefix the bytes
        // are taken as they are.
        if (size >= 2 && data[0] == '\\' && data[1] == 'x')
            return QByteArray::fromHex(QByteArray::fromRawData(data + 2, size - 2));
        return QByteArray(data, size);
    default:
        return QString::fromUtf8(data, size);
    }
}

const std::vector<Table>& PostgresDatabase::tables() {
    // This must come before the test, so that a list dropped as outdated is loaded again in the
    // same call. References into the old list end with it.
    forgetIfChangedElsewhere();
    if (!tables_)
        loadTables();
    return *tables_;
}

void PostgresDatabase::loadTables() {
    std::vector<Table> all = systemTables(*this);
    // Holds indexes, not pointers, because the vector still grows. System tables are not entered,
    // so catalogue rows that name one are passed over below.
    std::map<QString, size_t> byName;
    Result t =
        conn().exec(QStringLiteral("SELECT name, created, updated, attributes, ident FROM %1")
                        .arg(object(TablesCatalogue)));
    for (int i = 0; i < t.rows(); ++i) {
        Table table;
        table.name = t.text(i, 0);
        table.created = catalogueTime(t.text(i, 1));
        table.updated = catalogueTime(t.text(i, 2));
        table.attributes = qint32(t.integer(i, 3));
        table.ident = object(t.text(i, 4));
        byName[table.name] = all.size();
        all.push_back(std::move(table));
    }
    // The ORDER BY alone sets the field order; position is not read. Fields and columns are filled
    // in step, so an index into one fits the other.
    Result f = conn().exec(QStringLiteral("SELECT tablename, name, type, size, ident FROM %1 "
                                          "ORDER BY tablename, position")
                               .arg(object(FieldsCatalogue)));
    for (int i = 0; i < f.rows(); ++i) {
        const auto it = byName.find(f.text(i, 0));
        if (it == byName.end())
            continue;
        Table& table = all[it->second];
        table.fields << FieldDef{f.text(i, 1), int(f.integer(i, 2)), int(f.integer(i, 3))};
        table.columns << conn().identifier(f.text(i, 4));
    }
    Result x = conn().exec(QStringLiteral("SELECT tablename, name, field, isprimary, isunique "
                                          "FROM %1 ORDER BY tablename, id")
                               .arg(object(IndexesCatalogue)));
    for (int i = 0; i < x.rows(); ++i) {
        const auto it = byName.find(x.text(i, 0));
        if (it != byName.end())
            all[it->second].indexes
                << IndexDef{x.text(i, 1), x.text(i, 2), x.integer(i, 3) != 0, x.integer(i, 4) != 0};
    }
    // The engine's order: by name, ignoring case.
    std::stable_sort(all.begin(), all.end(), [](const Table& a, const Table& b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    // Set last, so a query that throws leaves no half-filled list behind.
    tables_ = std::move(all);
}

const Table& PostgresDatabase::table(QStringView name) {
    const int position = tableDefPosition(name);
    if (position < 0)
        throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(name));
    // Reads tables_ directly: another call to tables() could reload the list and leave the
    // position pointing at a different table.
    return (*tables_)[size_t(position)];
}

// Gives the definition of a table that may be changed, and throws for an unknown name as table()
// does.
const Table& PostgresDatabase::userTable(const QString& name) {
    const Table& t = table(name);
    if (t.system)
        throw Error(Error::ReadOnly, QStringLiteral("系统表 %1 不能修改。").arg(t.name));
    return t;
}

QString PostgresDatabase::tableName(int position) {
    const auto& all = tables();
    if (position < 0 || position >= int(all.size()))
        throw Error(Error::NoSuchTable, QStringLiteral("数据表序号 %1 不存在。").arg(position));
    return all[size_t(position)].name;
}

int PostgresDatabase::tableDefPosition(QStringView name) {
    const auto& all = tables();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TableDef PostgresDatabase::tableDef(int position) {
    return definition(position, true);
}

TableDef PostgresDatabase::tableSummary(int position) {
    return definition(position, false);
}

TableDef PostgresDatabase::definition(int position, bool countRecords) {
    // Called for its effects, not its result: it loads the list and throws when the position is
    // out of range, which makes the direct access below valid.
    tableName(position);
    const Table& t = (*tables_)[size_t(position)];
    TableDef def;
    def.name = t.name;
    def.fields = t.fields;
    def.indexes = t.indexes;
    def.attributes = t.attributes;
    def.updatable = !t.system;
    def.dateCreated = t.system ? created_ : t.created;
    def.lastUpdated = t.system ? created_ : t.updated;
    // count(*) reads through the table on the server, so a summary skips it and recordCount keeps
    // its default.
    if (countRecords)
        def.recordCount = rowCount(t);
    return def;
}

qint64 PostgresDatabase::rowCount(const Table& t) {
    return conn().exec(QStringLiteral("SELECT count(*) FROM %1").arg(t.ident)).integer(0, 0);
}

std::unique_ptr<Recordset> PostgresDatabase::openRecordset(const QString& name) {
    const Table& t = table(name);
    // System tables pass an empty name in place of the row column that the study's own tables
    // have.
    return std::make_unique<PostgresRecordset>(conn(), t,
                                               t.system ? QString() : conn().identifier(RowColumn));
}

} // namespace morvane::engine::postgres
