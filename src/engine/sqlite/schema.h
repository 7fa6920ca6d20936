#pragma once

#include "engine/engine.h"
#include "engine/structurerules.h"

#include <QString>
#include <QStringList>

// The engine's catalogue inside a native database file.
namespace morvane::engine::sqlite {

// Marks the SQLite files that this program made ("Morv").
constexpr int ApplicationId = 0x4D6F7276;

inline const QString TablesCatalogue = QStringLiteral("MSysMorvaneTables");
inline const QString FieldsCatalogue = QStringLiteral("MSysMorvaneFields");
inline const QString IndexesCatalogue = QStringLiteral("MSysMorvaneIndexes");

// Objects the engine makes for itself carry a "]" in their names, which no
// user table can, so they never clash with a name the user gives.
inline const QString RebuildTable = QStringLiteral("mv]rebuild");
inline const QString HistoryTable = QStringLiteral("mv]history");
QString indexName(qint64 id);
// What the program keeps about each table, by kind (Database::tableNote).
inline const QString NotesTable = QStringLiteral("mv]notes");

bool isCatalogue(QStringView name);

// The time of a change as the catalogue keeps it.
QString nowText();

// A user table as the engine's catalogue describes it, next to what the file
// really holds under that name.
struct Schema : TableStructure {
    QStringList columns; // the real table's columns, in order
    // A name that reaches the row id, which a field named rowid, oid or
    // _rowid_ hides; empty when fields hide all three.
    QString rowid;
    // Why the table cannot be read; empty when it can.
    QString problem;
    // The insert statement's text, made at its first use: many inserts in a
    // row need not build it again.
    mutable QString insertSql;

    // True when the catalogue names exactly the table's columns, in order.
    bool matchesColumns() const {
        if (columns.size() != fields.size())
            return false;
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(columns[i], Qt::CaseInsensitive) != 0)
                return false;
        return true;
    }
};

// A name that reaches the row id of a table with these columns, or empty.
QString rowidName(const QStringList& columns);
// The fields' names, quoted, separated by commas.
QString columnList(const QList<FieldDef>& fields);
// The error of every command on a table that cannot be read.
Error unreadable(const Schema& schema);

} // namespace morvane::engine::sqlite
