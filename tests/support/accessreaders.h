#pragma once

// The three independent readers of Access files that written files are
// checked with: mdbtools' mdb-export, the npm package mdb-reader and the
// strict reader in the shared test data (it finds tables through the
// catalogue's indexes, as Access does).

#include <QMap>
#include <QString>
#include <QStringList>

namespace morvane::test {

struct ReaderOutput {
    int exitCode = -1;
    QString out;
    QString err;
};

ReaderOutput runReader(const QString& program, const QStringList& arguments);

// mdb-export -b hex of one table, one list of cells per record (no header).
QList<QStringList> mdbExportRows(const QString& file, const QString& table,
                                 QString* failure = nullptr);

// mdb-reader's view: per table its row count and cells ("row\tcolumn" keys).
struct MdbReaderTable {
    qint64 rows = -1;
    QStringList columns;
    QMap<QString, QString> cells;
};
QMap<QString, MdbReaderTable> mdbReaderTables(const QString& file, QString* failure = nullptr);

// The strict reader's view: per table its row count and records.
struct StrictTable {
    qint64 rows = -1;
    QStringList columns;
    QList<QStringList> records;
};
QMap<QString, StrictTable> strictReaderTables(const QString& file, QString* failure = nullptr);

// The strict reader's walks of tables' primary keys and its look-ups of
// values through them (readers/PrimaryKeyLookup.java), for each table the
// values sought: whether it has a key, the key values in index order, and
// per value the key of the record found ("\\N" for none).
struct PrimaryKeyWalk {
    bool hasKey = false;
    QStringList order;
    QMap<QString, QString> found;
};
QMap<QString, PrimaryKeyWalk> strictReaderPrimaryKeys(const QString& file,
                                                      const QMap<QString, QStringList>& sought,
                                                      QString* failure = nullptr);

// The strict reader's own table of sort-key codes of the "General" text order
// (the one the catalogue's names are indexed in): one line per character
// from U+0000 to U+FFFF, empty for the surrogates; a character whose key is
// plain codes has "S" and the codes in hex.
QStringList strictReaderKeyCodes(QString* failure = nullptr);

} // namespace morvane::test
