#include "engine/postgres/database.h"

// The field attributes of a server study: the bytes an attribute file would
// hold, in the one row of a table of the study, so that every reader and
// writer of attribute files reads and writes them alike.
namespace morvane::engine::postgres {

namespace {

bool hasTable(Connection& conn, const QString& quotedName) {
    return !conn.exec(QStringLiteral("SELECT to_regclass($1)"), Params().add(quotedName))
                .isNull(0, 0);
}

} // namespace

QString PostgresDatabase::sidePath() const {
    if (filesFolder_.isEmpty())
        return {};
    return filesFolder_ + u'/' + schema_ + QStringLiteral(".mvstudy");
}

void PostgresDatabase::createAttributesTable() {
    conn().exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(id bigint PRIMARY KEY, body bytea "
                               "NOT NULL)")
                    .arg(object(AttributesTable)));
    conn().exec(QStringLiteral("INSERT INTO %1 VALUES(1, ''::bytea) ON CONFLICT DO NOTHING")
                    .arg(object(AttributesTable)));
}

QByteArray PostgresDatabase::keptAttributes() {
    if (!hasTable(conn(), object(AttributesTable)))
        return {};
    Result r = conn().exec(
        QStringLiteral("SELECT body FROM %1 WHERE id = 1").arg(object(AttributesTable)));
    return r.rows() > 0 ? r.bytes(0, 0) : QByteArray();
}

void PostgresDatabase::changeKeptAttributes(const std::function<QByteArray(QByteArray)>& change) {
    beginTrans();
    try {
        if (!hasTable(conn(), object(AttributesTable))) {
            // Programs adding the table at once take turns on the study's lock.
            bumpVersion();
            createAttributesTable();
        }
        // The row stays locked until the change is saved: another program's
        // change starts from this one.
        Result r = conn().exec(QStringLiteral("SELECT body FROM %1 WHERE id = 1 FOR UPDATE")
                                   .arg(object(AttributesTable)));
        const QByteArray changed = change(r.rows() > 0 ? r.bytes(0, 0) : QByteArray());
        conn().exec(
            QStringLiteral("UPDATE %1 SET body = $1 WHERE id = 1").arg(object(AttributesTable)),
            Params().add(changed));
    } catch (...) {
        rollback();
        throw;
    }
    commitTrans();
}

} // namespace morvane::engine::postgres
