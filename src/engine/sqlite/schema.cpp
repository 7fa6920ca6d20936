/*
 * Builds names and texts for the store's SQL and errors, and picks a name by which a table's row
 * id can be reached.
 */
#include "engine/sqlite/schema.h"

#include "engine/sqlite/statement.h"

#include <QDateTime>

namespace morvane::engine::sqlite {

// The result is already in double quotes, so it must not go through quoted() again.
QString indexName(qint64 id) {
    return QStringLiteral("\"mv]idx_%1\"").arg(id);
}

bool isCatalogue(QStringView name) {
    return name.compare(TablesCatalogue, Qt::CaseInsensitive) == 0 ||
           name.compare(FieldsCatalogue, Qt::CaseInsensitive) == 0 ||
           name.compare(IndexesCatalogue, Qt::CaseInsensitive) == 0;
}

QString nowText() {
    // Local time, with no mark of the zone.
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss");
}

QString rowidName(const QStringList& columns) {
    // Tried in this order, without regard to case: columns named _rowid_ and RowID leave oid.
    for (const char16_t* candidate : {u"_rowid_", u"rowid", u"oid"}) {
        bool hidden = false;
        for (const QString& c : columns)
            hidden = hidden || c.compare(QStringView(candidate), Qt::CaseInsensitive) == 0;
        if (!hidden)
            return QString::fromUtf16(candidate);
    }
    return {};
}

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

} // namespace morvane::engine::sqlite
