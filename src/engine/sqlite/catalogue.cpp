#include "engine/sqlite/columns.h"
#include "engine/sqlite/database.h"
#include "engine/sqlite/recordset.h"

#include <algorithm>

namespace morvane::engine::sqlite {

TableDef SqliteDatabase::tableDef(int position) {
    return definition(position, true);
}

TableDef SqliteDatabase::tableSummary(int position) {
    return definition(position, false);
}

TableDef SqliteDatabase::definition(int position, bool countRecords) {
    const QString name = tableName(position);
    TableDef def;
    def.name = name;
    if (isCatalogue(name)) {
        def.attributes = attributes::SystemObject;
        def.updatable = false;
        def.fields = catalogueFields(name);
        def.dateCreated = def.lastUpdated = created_;
        if (countRecords)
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
        const Schema& schema = this->schema(name);
        def.problem = schema.problem;
        if (def.problem.isEmpty()) {
            def.fields = schema.fields;
            def.indexes = schema.indexes;
            if (countRecords)
                def.recordCount = rowCount(name);
        }
    } catch (const Error& e) {
        def.problem = e.message();
        def.fields.clear();
        def.indexes.clear();
    }
    def.updatable = def.problem.isEmpty() && !isReadOnly();
    return def;
}

QString SqliteDatabase::tableName(int position) {
    const QStringList& names = tableNames();
    if (position < 0 || position >= names.size())
        throw Error(Error::NoSuchTable, QStringLiteral("数据表序号 %1 不存在。").arg(position));
    return names[position];
}

int SqliteDatabase::tableDefPosition(QStringView name) {
    const QStringList& names = tableNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::unique_ptr<Recordset> SqliteDatabase::openRecordset(const QString& table) {
    return std::make_unique<SqliteRecordset>(db(), schema(table));
}

qint64 SqliteDatabase::rowCount(const QString& table) {
    Statement count(db(), QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table)));
    if (sqlite3_step(count.get()) != SQLITE_ROW)
        fail(db(), sqlite3_extended_errcode(db()));
    return sqlite3_column_int64(count.get(), 0);
}

void SqliteDatabase::structureChanged() {
    names_.reset();
    schemas_.clear();
    statements_.clear();
}

Statement& SqliteDatabase::cached(const QString& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, Statement(db(), sql)).first;
    return it->second;
}

void SqliteDatabase::forgetIfChangedElsewhere() {
    Statement& version = cached(QStringLiteral("PRAGMA data_version"));
    const int rc = sqlite3_step(version.get());
    const qint64 now = rc == SQLITE_ROW ? sqlite3_column_int64(version.get(), 0) : -1;
    sqlite3_reset(version.get());
    if (rc != SQLITE_ROW)
        fail(db(), sqlite3_extended_errcode(db()));
    if (now != dataVersion_) {
        dataVersion_ = now;
        names_.reset();
        schemas_.clear();
    }
}

const QStringList& SqliteDatabase::tableNames() {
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
            return c != 0 ? c < 0 : a < b;
        });
        names.erase(std::unique(names.begin(), names.end(),
                                [](const QString& a, const QString& b) {
                                    return a.compare(b, Qt::CaseInsensitive) == 0;
                                }),
                    names.end());
        names_ = names;
    }
    return *names_;
}

QStringList SqliteDatabase::realColumns(const QString& name) {
    QStringList columns;
    Statement s(db(), QStringLiteral("PRAGMA table_info(%1)").arg(quoted(name)));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        columns << s.columnText(1);
    if (rc != SQLITE_DONE)
        fail(db(), sqlite3_extended_errcode(db()));
    return columns;
}

QList<FieldDef> SqliteDatabase::catalogueFields(const QString& name) {
    QList<FieldDef> fields;
    Statement s(db(), QStringLiteral("PRAGMA table_info(%1)").arg(quoted(name)));
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        QString type = s.columnText(2);
        fields << FieldDef{s.columnText(1), type.startsWith(u"INTEGER") ? int(Long) : int(Text),
                           type.startsWith(u"INTEGER") ? 4 : 255};
    }
    return fields;
}

QString SqliteDatabase::objectProblem(const QString& name) {
    Statement t(db(), QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? "
                                     "COLLATE NOCASE"));
    t.bind(1, name);
    if (sqlite3_step(t.get()) != SQLITE_ROW)
        return QStringLiteral("文件中没有这个表。");
    if (t.columnText(0) != u"table")
        return QStringLiteral("它在文件中不是数据表。");
    return {};
}

QString SqliteDatabase::fieldProblem(const Schema& schema) {
    if (schema.fields.isEmpty())
        return QStringLiteral("目录中没有它的字段。");
    for (int i = 0; i < schema.fields.size(); ++i) {
        const QString& f = schema.fields[i].name;
        if (schema.fieldIndex(f) != i)
            return QStringLiteral("字段 %1 在目录中出现了两次。").arg(f);
        bool present = false;
        for (const QString& c : schema.columns)
            present = present || c.compare(f, Qt::CaseInsensitive) == 0;
        if (!present)
            return QStringLiteral("字段 %1 不在表中。").arg(f);
    }
    return {};
}

const Schema& SqliteDatabase::schema(QStringView table) {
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
        for (const auto& f : schema.fields)
            schema.columns << f.name;
        schema.rowid = rowidName(schema.columns);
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
        try {
            schema.problem = objectProblem(name);
            if (schema.problem.isEmpty()) {
                schema.columns = realColumns(name);
                schema.problem = fieldProblem(schema);
            }
        } catch (const Error& e) {
            schema.problem = e.message();
        }
        schema.rowid = rowidName(schema.columns);
    }
    return schemas_.emplace(name.toLower(), std::move(schema)).first->second;
}

const Schema& SqliteDatabase::userSchema(const QString& table) {
    const Schema& s = schema(table);
    if (isCatalogue(s.name))
        throw Error(Error::ReadOnly, QStringLiteral("系统表 %1 不能修改。").arg(s.name));
    if (!s.problem.isEmpty())
        throw unreadable(s);
    return s;
}

} // namespace morvane::engine::sqlite
