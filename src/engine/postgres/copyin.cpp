/*
 * Moves a whole study in or out: beginReading() and endReading() bracket a consistent read of the
 * source, while clearForCopy() and the copyIn methods fill the target. A table must exist through
 * copyInTable() before copyInRecords() or copyInNote() names it. Records and history go in as
 * multi-row INSERTs, with row numbers, ids and hashes kept as given, and copied records add no
 * history entries here.
 */
#include "engine/postgres/database.h"

namespace morvane::engine::postgres {

namespace {

// The server takes at most 65535 values in one statement; rows go in
// batches well below that, so a big table needs few round trips.
constexpr int ValuesPerStatement = 30000;

// "($1,$2,...),($n,...)" for rows of width values each, numbered from first.
QString placeholders(qsizetype rows, int width) {
    // Numbering starts at 1 in each statement: 2 rows of width 3 give "($1,$2,$3),($4,$5,$6)".
    QString out;
    int n = 1;
    for (qsizetype r = 0; r < rows; ++r) {
        out += r == 0 ? QStringLiteral("(") : QStringLiteral(",(");
        for (int i = 0; i < width; ++i, ++n)
            out += (i == 0 ? QStringLiteral("$") : QStringLiteral(",$")) + QString::number(n);
        out += u')';
    }
    return out;
}

} // namespace

void PostgresDatabase::clearForCopy() {
    // Every program that has the study open holds it shared (checkStudy).
    if (conn()
            .exec(QStringLiteral("SELECT pg_try_advisory_xact_lock(%1, hashtext($1))")
                      .arg(StudyHoldKey),
                  Params().add(schema_))
            .text(0, 0) != u"t")
        throw Error(
            Error::InUse,
            QStringLiteral("研究 %1 正被另一个程序使用，请等它关闭研究后再试。").arg(schema_));
    // The loop runs over a copy because tables() returns the cached list, which structureChanged()
    // throws away.
    for (const Table& t : std::vector<Table>(tables()))
        if (!t.system)
            deleteTable(t.name);
    conn().exec(QStringLiteral("DELETE FROM %1").arg(object(NotesTable)));
    conn().exec(QStringLiteral("DELETE FROM %1").arg(object(HistoryTable)));
    changeKeptAttributes([](const QByteArray&) { return QByteArray(); });
    // The entry that lastId_ and lastHash_ describe is gone, so record() has to read the table
    // again and start from id 1.
    chainKnown_ = false;
}

QList<TableNote> PostgresDatabase::tableNotes() {
    Result r = conn().exec(QStringLiteral("SELECT tablename, kind, body FROM %1 ORDER BY ctid")
                               .arg(object(NotesTable)));
    QList<TableNote> notes;
    for (int i = 0; i < r.rows(); ++i)
        notes << TableNote{r.text(i, 0), r.text(i, 1), r.text(i, 2)};
    return notes;
}

// Calls do not nest: a second one does nothing, and the first endReading() ends the snapshot.
// Inside an open transaction no snapshot is begun, so reading_ stays false and endReading() leaves
// that transaction alone.
void PostgresDatabase::beginReading() {
    // Every statement until endReading() sees the study as of the first one.
    if (depth_ > 0 || reading_)
        return;
    conn().exec(QByteArrayLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    reading_ = true;
}

void PostgresDatabase::endReading() {
    if (!reading_ || !conn_)
        return;
    reading_ = false;
    // Sent without exec(), so a failing COMMIT raises nothing; get() still waits for a read ahead.
    PQclear(PQexec(conn_->get(), "COMMIT"));
}

void PostgresDatabase::copyInTable(const TableDef& def) {
    createTable(def.name, def.fields);
    for (const IndexDef& index : def.indexes)
        createIndex(def.name, index);
    conn().exec(QStringLiteral("UPDATE %1 SET created = $1, updated = $2, attributes = $3 WHERE "
                               "name = $4")
                    .arg(object(TablesCatalogue)),
                Params()
                    .add(def.dateCreated.toString(u"yyyy-MM-dd hh:mm:ss"))
                    .add(def.lastUpdated.toString(u"yyyy-MM-dd hh:mm:ss"))
                    .add(qint64(def.attributes))
                    .add(def.name));
    structureChanged();
}

// rows[i] is the row number of records[i], so both lists need the same length. The closing
// setval() puts the sequence at the highest number: after rows 3 and 7 the next record gets 8. An
// empty table yields no row there because of HAVING, and its sequence is left alone.
void PostgresDatabase::copyInRecords(const QString& table, const QList<qint64>& rows,
                                     const QList<QList<Value>>& records) {
    const Table t = userTable(table);
    const int width = int(t.fields.size()) + 1;
    // With 9 fields width is 10 and a batch 3000 rows. The lower bound of 1 keeps the loop moving
    // if width ever exceeds the limit.
    const qsizetype batch = std::max<qsizetype>(1, ValuesPerStatement / width);
    const QString rowColumn = conn().identifier(RowColumn);
    const QString head =
        QStringLiteral("INSERT INTO %1(%2,%3) VALUES").arg(t.ident, rowColumn, t.columnList());
    for (qsizetype first = 0; first < records.size(); first += batch) {
        const qsizetype n = std::min(batch, records.size() - first);
        Params params;
        for (qsizetype r = first; r < first + n; ++r) {
            const QList<Value>& values = records[r];
            checkValueCount(t, values.size());
            params.add(rows[r]);
            for (qsizetype i = 0; i < values.size(); ++i)
                params.addTyped(values[i], t.fields[i].type);
        }
        conn().exec(head + placeholders(n, width), params);
    }
    // New records are numbered after the ones copied in.
    conn().exec(QStringLiteral("SELECT setval(pg_get_serial_sequence($1, $2), max(%1)) FROM %3 "
                               "HAVING max(%1) IS NOT NULL")
                    .arg(rowColumn, t.ident),
                Params().add(t.ident).add(RowColumn));
}

void PostgresDatabase::copyInNote(const TableNote& note) {
    setTableNote(note.table, note.kind, note.body);
}

void PostgresDatabase::copyInHistory(const QList<HistoryEntry>& entries) {
    conn().exec(QStringLiteral("DELETE FROM %1").arg(object(HistoryTable)));
    constexpr int Width = 14;
    // Width must equal the number of values addHistoryEntry() binds, or the placeholders and
    // parameters disagree. 30000 / 14 gives 2142 entries, or 29988 values.
    const qsizetype batch = ValuesPerStatement / Width;
    const QString head = QStringLiteral("INSERT INTO %1 VALUES").arg(object(HistoryTable));
    for (qsizetype first = 0; first < entries.size(); first += batch) {
        const qsizetype n = std::min(batch, entries.size() - first);
        Params params;
        for (qsizetype i = first; i < first + n; ++i)
            addHistoryEntry(params, entries[i]);
        conn().exec(head + placeholders(n, Width), params);
    }
    // The next change reads where the chain now ends.
    chainKnown_ = false;
}

} // namespace morvane::engine::postgres
