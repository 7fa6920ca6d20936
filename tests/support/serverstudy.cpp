/*
 * Gives tests studies of their own on a PostgreSQL server and reads values back through libpq.
 * newServerStudy only composes a connection text and contacts no server; dropServerStudy later
 * takes that text to find the schema to remove.
 */
#include "support/serverstudy.h"

#include <QCoreApplication>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <libpq-fe.h>
#include <unistd.h>

namespace morvane::test {

QString serverConnection(QString* why) {
    const QString text = qEnvironmentVariable("MORVANE_PG_TEST");
    if (text.isEmpty() && why)
        *why = QStringLiteral("MORVANE_PG_TEST is not set: no test server was started "
                              "(scripts/test starts one)");
    return text;
}

bool serverRequired() {
    return qEnvironmentVariable("CI") == u"true";
}

QString newServerStudy(const QString& label) {
    static std::atomic<int> counter{0};
    QString clean;
    for (const QChar c : label)
        clean += c.isLetterOrNumber() && c.unicode() < 128 ? c.toLower() : u'_';
    // The process id and the counter keep names apart between test processes and between calls. In
    // process 4321 a first call with the label "Save Row-2" gives t4321_0_save_row_2. The cut at
    // 30 characters keeps the name within PostgreSQL's 63 bytes.
    const QString study =
        QStringLiteral("t%1_%2_%3").arg(::getpid()).arg(counter++).arg(clean.left(30));
    QUrl url(serverConnection());
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("study"), study);
    url.setQuery(query);
    return url.toString();
}

QString serverValue(const QString& sql, const QString& value) {
    PGconn* conn = PQconnectdb(serverConnection().toUtf8().constData());
    QString out;
    if (PQstatus(conn) == CONNECTION_OK) {
        const QByteArray bound = value.toUtf8();
        const char* values[] = {bound.constData()};
        PGresult* r =
            PQexecParams(conn, sql.toUtf8().constData(), 1, nullptr, values, nullptr, nullptr, 0);
        // An SQL NULL, no row, and a failed connection or statement all give an empty text.
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
            out = QString::fromUtf8(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    PQfinish(conn);
    return out;
}

void dropServerStudy(const QString& text) {
    QUrl url(text);
    QUrlQuery query(url);
    const QString study = query.queryItemValue(QStringLiteral("study"));
    // libpq rejects a URI parameter that it does not know, so study has to go before connecting.
    query.removeAllQueryItems(QStringLiteral("study"));
    url.setQuery(query);
    PGconn* conn = PQconnectdb(url.toEncoded().constData());
    // Dropping with CASCADE can raise notices, which libpq prints to stderr by default.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    if (PQstatus(conn) == CONNECTION_OK) {
        char* quoted =
            PQescapeIdentifier(conn, study.toUtf8().constData(), size_t(study.toUtf8().size()));
        if (quoted) {
            PQclear(PQexec(conn, QByteArray("DROP SCHEMA IF EXISTS ") + quoted + " CASCADE"));
            PQfreemem(quoted);
        }
    }
    PQfinish(conn);
}

} // namespace morvane::test
