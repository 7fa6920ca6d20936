/*
 * Routes guarded field updates and change marks to the right kind of store. A SQLite database is
 * recognised by its dynamic type and does the work itself; any other is offered to the server
 * functions first. The stores report a conflict with the error built by changedElsewhere.
 */
#include "engine/recordchanges.h"

#include "engine/postgres/postgresdatabase.h"
#include "engine/sqlite/database.h"

namespace morvane::engine {

namespace {

QString shownText(const Value& v, int type) {
    std::string scratch, utf8;
    appendCellText(utf8, cellOf(v, type, scratch));
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

qint64 updateFieldAsRead(Database& db, const QString& table, const QString& field,
                         const Value& value, qint64 row, const Value& asRead) {
    if (auto* native = dynamic_cast<sqlite::SqliteDatabase*>(&db))
        return native->updateFieldOfRow(table, field, value, row, &asRead);
    qint64 changed = 0;
    // When this returns false, changed is not used and the plain update below runs; asRead plays
    // no part in it.
    if (serverUpdateFieldAsRead(db, table, field, value, row, asRead, changed))
        return changed;
    return db.updateFieldOfRow(table, field, value, row);
}

qint64 tableChangeMark(Database& db, const QString& table) {
    if (auto* native = dynamic_cast<sqlite::SqliteDatabase*>(&db))
        return native->changeMark(table);
    // Stays -1 unless serverChangeMark sets it.
    qint64 mark = -1;
    serverChangeMark(db, table, mark);
    return mark;
}

ChangedElsewhere changedElsewhere(const QString& table, const FieldDef& keyField, const Value& key,
                                  const FieldDef& field, const Value& now) {
    // The arg overload with several strings fills all places in one pass, so a "%1" inside a
    // field's text is not replaced.
    return ChangedElsewhere(
        QStringLiteral("记录已被其他程序修改：数据表 %1 中 %2 = %3 的记录，字段 %4 "
                       "现在是“%5”，与读出时不同。这个修改没有保存，请看过新的值后再修改。")
            .arg(table, keyField.name, shownText(key, keyField.type), field.name,
                 shownText(now, field.type)));
}

} // namespace morvane::engine
