#pragma once

#include "engine/engine.h"
#include "engine/history.h"

#include <vector>

namespace morvane::engine {

// What a store knows of a table's structure, whichever store keeps it.
struct TableStructure {
    QString name; // as stored
    QList<FieldDef> fields;
    QList<IndexDef> indexes;

    int fieldIndex(QStringView field) const;
    bool isPrimaryField(int i) const;
};

// The rules every change of a table's structure keeps, in every store: each
// raises the engine error the user is shown, before anything is changed.

// A field's name, its type code and a Text field's size (1 to 255).
void checkFieldDef(const FieldDef& f);
// The fields of a new table, each at its type's own size: the table's name,
// at least one field, each field checked, no two named alike.
QList<FieldDef> newTableFields(const QString& name, const QList<FieldDef>& given);
// The field's position in the table; raises NoSuchField naming both.
int requireField(const TableStructure& t, const QString& field);
// A field about to be added: no field of the table has its name.
void checkNewField(const TableStructure& t, const FieldDef& field);
// The position of a field about to be deleted: it is not the only one, and
// no index uses it (as in the Access engine).
int deletableField(const TableStructure& t, const QString& field);
// The position of a field about to be replaced: no other field has the
// replacement's name.
int replaceableField(const TableStructure& t, const QString& field, const FieldDef& replacement);
// The position of an index's field: the field exists, no index has the
// name, and a table has one primary key at most.
int indexableField(const TableStructure& t, const IndexDef& index);

// A record given as one value per field: raises TypeMismatch naming the
// table when there are more or fewer.
void checkValueCount(const TableStructure& t, qsizetype given);
// The values a record's fields store (storedValue), after checkValueCount;
// raises as storedValue does, and nullKey for a primary key left empty.
std::vector<Value> storedRecord(const TableStructure& t, const QList<Value>& values);
// A primary key field given no value.
Error nullKey(const QString& field);
// Values of a field that its new type or size cannot hold exactly: how many,
// and the first few as they show.
Error unconvertibleValues(const QString& field, qint64 count, const QStringList& examples);

// The history entries of structure changes. A field is kept as
// name:type:size, the fields of a table joined by ";".
QString fieldText(const FieldDef& f);
HistoryEntry createTableEntry(const QString& table, const QList<FieldDef>& fields);
HistoryEntry dropTableEntry(const TableStructure& t);
HistoryEntry addFieldEntry(const QString& table, const FieldDef& field);
HistoryEntry deleteFieldEntry(const QString& table, const FieldDef& field);
HistoryEntry changeFieldEntry(const QString& table, const FieldDef& old, const FieldDef& now);
HistoryEntry createIndexEntry(const QString& table, const QString& field, const IndexDef& index);

} // namespace morvane::engine
