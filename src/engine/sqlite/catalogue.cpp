/*
 * Reads the structure of a native database: which tables it lists, their fields, indexes, dates
 * and record counts, and why a table cannot be used. Names come from tableNames and fields from
 * schema, which loads the structure of all tables at once when first needed. Both are cached and
 * dropped when SQLite's data version shows a commit by another connection; the version does not
 * move for this connection's own changes, so structureChanged has to follow those. Trouble with
 * one table is kept as text in its problem, so that the others can still be used.
 */
#include "engine/sqlite/columns.h"
#include "engine/sqlite/database.h"
#include "engine/sqlite/recordset.h"

#include <algorithm>

namespace morvane::engine::sqlite {

namespace {

// The catalogue keeps times as wall-clock texts "yyyy-MM-dd hh:mm:ss". They are
// read by hand and kept as plain clock readings (no time zone), so listing
// many tables never consults the zone database.
QDateTime catalogueTime(const unsigned char* text, int size) {
    // A null column or any length but 19 gives an invalid time instead of an error.
    if (!text || size != 19)
        return {};
    int parts[6];
    // Where the six numbers start and how wide they are. The separators at 4, 7, 10, 13 and 16 are
    // passed over unchecked, so a "T" between day and time is accepted too.
    static constexpr int starts[6] = {0, 5, 8, 11, 14, 17};
    static constexpr int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        int v = 0;
        for (int k = 0; k < widths[i]; ++k) {
            const unsigned char c = text[starts[i] + k];
            if (c < '0' || c > '9')
                return {};
            // The hour "17" builds up as 1, then 1 * 10 + 7 = 17.
            v = v * 10 + (c - '0');
        }
        parts[i] = v;
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    // Digits alone make no date: month 13 or hour 24 gets through the loop and is turned away
    // here.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

TableDef SqliteDatabase::tableDef(int position) {
    return definition(position, true);
}

TableDef SqliteDatabase::tableSummary(int position) {
    return definition(position, false);
}

// Both public forms end here. Counting is optional because SQLite has to walk the table, or an
// index of it, for count(*).
TableDef SqliteDatabase::definition(int position, bool countRecords) {
    const QString name = tableName(position);
    TableDef def;
    def.name = name;
    // The catalogue's own tables skip schema: their fields come from the file's column
    // declarations, and both dates are the database's creation time.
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
        Statement& s = cached(QStringLiteral("SELECT created, updated, attributes FROM %1 "
                                             "WHERE name = ?")
                                  .arg(quoted(TablesCatalogue)));
        // The statement is shared through cached and may have been stepped before; SQLite refuses
        // a bind until it is reset.
        sqlite3_reset(s.get());
        s.bind(1, name);
        if (sqlite3_step(s.get()) == SQLITE_ROW) {
            def.dateCreated =
                catalogueTime(sqlite3_column_text(s.get(), 0), sqlite3_column_bytes(s.get(), 0));
            def.lastUpdated =
                catalogueTime(sqlite3_column_text(s.get(), 1), sqlite3_column_bytes(s.get(), 1));
            def.attributes = qint32(sqlite3_column_int64(s.get(), 2));
        }
        // Reset before schema runs, since a statement left on its row keeps its read open.
        sqlite3_reset(s.get());
        const Schema& schema = this->schema(name);
        def.problem = schema.problem;
        if (def.problem.isEmpty()) {
            def.fields = schema.fields;
            def.indexes = schema.indexes;
            if (countRecords)
                def.recordCount = rowCount(name);
        }
    } catch (const Error& e) {
        // The error may come from rowCount, after fields and indexes were filled in. They are
        // cleared so that a table with a problem shows neither.
        def.problem = e.message();
        def.fields.clear();
        def.indexes.clear();
    }
    def.updatable = def.problem.isEmpty() && !isReadOnly();
    return def;
}

QList<TableDef> SqliteDatabase::tableDefs() {
    // One read snapshot for the whole list: the file is locked once, not once
    // per statement, and every table is seen as of the same moment.
    const bool ownSnapshot = sqlite3_get_autocommit(db()) != 0;
    // Autocommit is on only while no transaction is open. Inside a caller's transaction a BEGIN
    // would fail, so that one is used as it is and neither committed nor rolled back here.
    if (ownSnapshot)
        exec(db(), QStringLiteral("BEGIN"));
    QList<TableDef> defs;
    try {
        // Inside the snapshot the data version stands still, so the cached names stay and position
        // i means the same table throughout the loop.
        const int n = tableDefCount();
        for (int i = 0; i < n; ++i)
            defs << definition(i, false);
        countRecords(defs);
    } catch (...) {
        // After some errors SQLite has already rolled back by itself; autocommit is then on again
        // and there is nothing left to undo.
        if (ownSnapshot && !sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (ownSnapshot && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return defs;
}

void SqliteDatabase::countRecords(QList<TableDef>& defs) {
    // The counts are read a few tables to a statement. A statement keeps the
    // pages of all its tables until it ends, and a page read for a count is
    // not needed again; with a small page cache meanwhile, a listing of many
    // tables reuses a few page buffers instead of touching fresh memory for
    // every table, which costs more than reading the page.
    constexpr int PerStatement = 16;
    Statement cacheSize(db(), QStringLiteral("PRAGMA cache_size"));
    // With 0 the cache size is left alone: neither reduced below nor written back at the end.
    const int pages =
        sqlite3_step(cacheSize.get()) == SQLITE_ROW ? sqlite3_column_int(cacheSize.get(), 0) : 0;
    cacheSize = Statement();
    // Puts the old cache size back on every way out of the function, exceptions included. A
    // negative size, which SQLite takes as KiB, goes back with its sign.
    struct SmallCache {
        sqlite3* db;
        int pages;
        ~SmallCache() {
            if (pages != 0)
                sqlite3_exec(
                    db, QByteArray("PRAGMA cache_size = " + QByteArray::number(pages)).constData(),
                    nullptr, nullptr, nullptr);
        }
    } restore{db(), pages};
    if (pages != 0)
        sqlite3_exec(db(), "PRAGMA cache_size = 4", nullptr, nullptr, nullptr);
    QList<int> readable;
    for (int i = 0; i < defs.size(); ++i)
        if (defs[i].problem.isEmpty())
            readable << i;
    // With 40 readable tables the statements cover 16, 16 and 8 of them.
    for (int from = 0; from < readable.size(); from += PerStatement) {
        QStringList parts;
        // Each part carries the table's index in defs as its first column, so a result row finds
        // its table whatever the order of rows and however many unreadable tables were left out.
        // The name is filled in after the number, so a "%1" within it stays as it is.
        for (int k = from; k < std::min(from + PerStatement, int(readable.size())); ++k)
            parts << QStringLiteral("SELECT %1, count(*) FROM %2")
                         .arg(readable[k])
                         .arg(quoted(defs[readable[k]].name));
        try {
            Statement s(db(), parts.join(QStringLiteral(" UNION ALL ")));
            int rc;
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
                const qint64 i = sqlite3_column_int64(s.get(), 0);
                if (i >= 0 && i < defs.size())
                    defs[i].recordCount = sqlite3_column_int64(s.get(), 1);
            }
            // The loop also ends on an error; only SQLITE_DONE says that the whole batch was
            // counted.
            if (rc != SQLITE_DONE)
                fail(db(), sqlite3_extended_errcode(db()));
        } catch (const Error&) {
            // One table that cannot be counted must not cost the others theirs.
            for (int k = from; k < std::min(from + PerStatement, int(readable.size())); ++k) {
                // The batch is counted again one table at a time, replacing any counts already
                // set, so only a table that fails by itself gets a problem.
                TableDef& def = defs[readable[k]];
                try {
                    def.recordCount = rowCount(def.name);
                } catch (const Error& e) {
                    def.problem = e.message();
                    def.fields.clear();
                    def.indexes.clear();
                    def.updatable = false;
                }
            }
        }
    }
}

// Returns a copy, because the cached list may be dropped by the next call that looks at the data
// version. A position outside the list raises NoSuchTable.
QString SqliteDatabase::tableName(int position) {
    const QStringList& names = tableNames();
    if (position < 0 || position >= names.size())
        throw Error(Error::NoSuchTable, QStringLiteral("数据表序号 %1 不存在。").arg(position));
    return names[position];
}

// Gives -1 for an unknown name; schema turns that into NoSuchTable.
int SqliteDatabase::tableDefPosition(QStringView name) {
    const QStringList& names = tableNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Goes through schema, not userSchema, so catalogue tables are not refused at this point.
std::unique_ptr<Recordset> SqliteDatabase::openRecordset(const QString& table) {
    return std::make_unique<SqliteRecordset>(db(), schema(table));
}

qint64 SqliteDatabase::rowCount(const QString& table) {
    Statement count(db(), QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table)));
    // count(*) yields a row even for an empty table, so a missing row means an error.
    if (sqlite3_step(count.get()) != SQLITE_ROW)
        fail(db(), sqlite3_extended_errcode(db()));
    return sqlite3_column_int64(count.get(), 0);
}

// Ends the life of every reference handed out by tableNames, schema and cached; whoever needs one
// afterwards has to fetch it again.
void SqliteDatabase::structureChanged() {
    names_.reset();
    schemas_.clear();
    statements_.clear();
}

// Prepares each SQL text once. Map nodes stay in place when others are added, so the reference
// holds until statements_ is cleared. Resetting the statement is left to its user.
Statement& SqliteDatabase::cached(const QString& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end())
        it = statements_.emplace(sql, Statement(db(), sql)).first;
    return it->second;
}

// Any commit by another connection moves the number, even one that only changed records, so the
// structure is then read again although it may be the same. Prepared statements are kept.
void SqliteDatabase::forgetIfChangedElsewhere() {
    Statement& version = cached(QStringLiteral("PRAGMA data_version"));
    const int rc = sqlite3_step(version.get());
    const qint64 now = rc == SQLITE_ROW ? sqlite3_column_int64(version.get(), 0) : -1;
    // The number is taken before the reset, which discards the row; the reset comes before fail so
    // that the shared statement is ready for the next call.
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
        // The catalogue tables are put in by hand; if the stored list names them too, the repeat
        // is removed below.
        QStringList names = {TablesCatalogue, FieldsCatalogue, IndexesCatalogue};
        Statement s(db(), QStringLiteral("SELECT name FROM %1").arg(quoted(TablesCatalogue)));
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            names << s.columnText(0);
        if (rc != SQLITE_DONE)
            fail(db(), sqlite3_extended_errcode(db()));
        // Comparing without case first makes spellings of one name neighbours, as std::unique
        // needs; the exact comparison settles ties. Of "orders" and "Orders" the latter sorts
        // first and is the one kept.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        names.erase(std::unique(names.begin(), names.end(),
                                [](const QString& a, const QString& b) {
                                    return a.compare(b, Qt::CaseInsensitive) == 0;
                                }),
                    names.end());
        // Stored only when complete: after an error above, names_ is still empty and the next call
        // reads the list again.
        names_ = names;
    }
    return *names_;
}

// The columns the file really has, whatever the catalogue says. table_info gives no rows for an
// unknown table, hence an empty list.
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

// Derives the fields from the declared column types: one starting with INTEGER becomes a Long of
// size 4, anything else a Text of size 255.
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

// Returns the first problem found. The check runs one way: a column that the catalogue does not
// list is not reported.
QString SqliteDatabase::fieldProblem(const Schema& schema) {
    if (schema.fields.isEmpty())
        return QStringLiteral("目录中没有它的字段。");
    for (int i = 0; i < schema.fields.size(); ++i) {
        const QString& f = schema.fields[i].name;
        // With the fields id, name, name, a lookup of "name" gives one position for both, so one
        // of the two fails this test.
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

// The reference points into schemas_ and may die with the next call that finds the data version
// changed.
const Schema& SqliteDatabase::schema(QStringView table) {
    // Most callers name a table as it is listed: found without a search.
    if (!schemas_.empty()) {
        // This may empty schemas_; the search then misses and the longer way below loads it again.
        forgetIfChangedElsewhere();
        const auto known = schemas_.find(table.toString().toLower());
        if (known != schemas_.end())
            return known->second;
    }
    int position = tableDefPosition(table);
    if (position < 0)
        throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(table));
    const QString name = tableNames()[position];
    // tableDefPosition has just checked the data version, so whatever schemas_ still holds is
    // current.
    if (schemas_.empty())
        loadSchemas();
    auto it = schemas_.find(name.toLower());
    if (it == schemas_.end())
        throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(table));
    return it->second;
}

namespace {

// SQLite compares names ignoring the case of ASCII letters only.
QString sqliteNameKey(const QString& name) {
    // "ÄB" becomes "Äb": the Ä stays, where toLower would change it too.
    QString key = name;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return key;
}

} // namespace

void SqliteDatabase::loadSchemas() {
    // A reference to the cached list, so nothing below may call tableNames or schema, which could
    // drop it.
    const QStringList& names = tableNames();
    std::map<QString, QList<FieldDef>> fields; // by the table's name as stored
    {
        // Fields come in the order of their position; rowid settles equal positions.
        Statement f(db(), QStringLiteral("SELECT tablename, name, type, size FROM %1 "
                                         "ORDER BY tablename, position, rowid")
                              .arg(quoted(FieldsCatalogue)));
        while (sqlite3_step(f.get()) == SQLITE_ROW)
            fields[f.columnText(0)]
                << FieldDef{f.columnText(1), int(sqlite3_column_int(f.get(), 2)),
                            int(sqlite3_column_int(f.get(), 3))};
    }
    std::map<QString, QList<IndexDef>> indexes;
    {
        Statement x(db(), QStringLiteral("SELECT tablename, name, field, isprimary, isunique "
                                         "FROM %1 ORDER BY tablename, id")
                              .arg(quoted(IndexesCatalogue)));
        while (sqlite3_step(x.get()) == SQLITE_ROW)
            indexes[x.columnText(0)]
                << IndexDef{x.columnText(1), x.columnText(2), sqlite3_column_int(x.get(), 3) != 0,
                            sqlite3_column_int(x.get(), 4) != 0};
    }
    // What the file holds under each name, and the real tables' columns.
    std::map<QString, QString> objects;
    std::map<QString, QStringList> columns;
    // An error here is kept, not thrown: each user table gets it as its problem below, while the
    // catalogue tables still load.
    std::optional<QString> listingProblem;
    try {
        Statement o(db(), QStringLiteral("SELECT name, type FROM sqlite_master"));
        int rc;
        while ((rc = sqlite3_step(o.get())) == SQLITE_ROW)
            objects.emplace(sqliteNameKey(o.columnText(0)), o.columnText(1));
        if (rc != SQLITE_DONE)
            fail(db(), sqlite3_extended_errcode(db()));
    } catch (const Error& e) {
        listingProblem = e.message();
    }
    bool columnsRead = false;
    if (!listingProblem) {
        try {
            // One query for the columns of all tables; p.cid keeps each table's columns in order.
            Statement c(db(), QStringLiteral("SELECT m.name, p.name FROM sqlite_master AS m, "
                                             "pragma_table_info(m.name) AS p "
                                             "WHERE m.type = 'table' ORDER BY m.name, p.cid"));
            int rc;
            while ((rc = sqlite3_step(c.get())) == SQLITE_ROW)
                columns[sqliteNameKey(c.columnText(0))] << c.columnText(1);
            if (rc != SQLITE_DONE)
                fail(db(), sqlite3_extended_errcode(db()));
            // Set only after the last row, so a partial list never passes for a whole one. Without
            // it realColumns asks for each table, and only those that fail get a problem.
            columnsRead = true;
        } catch (const Error&) {
            // A table whose columns cannot be read is found below, table by table.
            columns.clear();
        }
    }

    for (const QString& name : names) {
        Schema schema;
        schema.name = name;
        if (isCatalogue(name)) {
            schema.fields = catalogueFields(name);
            for (const auto& f : schema.fields)
                schema.columns << f.name;
        } else {
            // Looked up by the exact stored spelling. A table without field rows gets an empty
            // list, which fieldProblem reports.
            schema.fields = fields[name];
            schema.indexes = indexes[name];
            try {
                const QString key = sqliteNameKey(name);
                if (listingProblem)
                    throw Error(Error::Damaged, *listingProblem);
                const auto object = objects.find(key);
                if (object == objects.end())
                    schema.problem = QStringLiteral("文件中没有这个表。");
                else if (object->second != u"table")
                    schema.problem = QStringLiteral("它在文件中不是数据表。");
                if (schema.problem.isEmpty()) {
                    schema.columns = columnsRead ? columns[key] : realColumns(name);
                    schema.problem = fieldProblem(schema);
                }
            } catch (const Error& e) {
                schema.problem = e.message();
            }
        }
        // Chosen from the real columns, because a column named rowid hides SQLite's own name even
        // when the catalogue does not list it.
        schema.rowid = rowidName(schema.columns);
        schemas_.emplace(name.toLower(), std::move(schema));
    }
}

// The stricter form of schema, for callers about to change a table: it refuses catalogue tables
// and those with a problem.
const Schema& SqliteDatabase::userSchema(const QString& table) {
    const Schema& s = schema(table);
    if (isCatalogue(s.name))
        throw Error(Error::ReadOnly, QStringLiteral("系统表 %1 不能修改。").arg(s.name));
    if (!s.problem.isEmpty())
        throw unreadable(s);
    return s;
}

} // namespace morvane::engine::sqlite
