#pragma once

#include "db/fieldtypes.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace morvane::engine {
class Database;
struct FieldDef;
} // namespace morvane::engine

namespace morvane {

// The field-attribute file beside a database: one INI section per table, one key
// per field, value "description,dictionary,file flag" in GBK. Readers use at most
// 119 bytes of a value. A missing file, section or key reads as empty.

constexpr int AttributeReadBuffer = 120;
// The longest attribute value, in bytes, that readers get back whole.
constexpr int AttributeValueLimit = AttributeReadBuffer - 1;

// Splits a value at its commas into description, dictionary and file flag
// (text after a third comma is dropped; blanks around each part removed) and
// returns the three joined again with ",".
// Was SplitAttributeValue.
QString splitAttributeValue(const QString& value, QString* description, QString* dictionary,
                            QString* fileFlag);

// Which value: 0 the description, 1 the dictionary table, any other the file flag.
// Was ReadFieldAttribute.
QString readFieldAttribute(const QString& databasePath, const QString& table, const QString& field,
                           int part);

// The value of a field's entry: description + "," + dictionary + "," + file flag.
QString attributeValue(const FieldInfo& field);

// Whether a field's entry can be written to a table's section and read back
// whole. A value longer than AttributeValueLimit bytes still fits when what
// readers leave off is no more than the commas before empty parts.
enum class AttributeEntryCheck {
    Fits,
    TooLong,    // readers would lose the end of the description, dictionary or flag
    Unwritable, // the table, field name or value has a character that cannot be written
    HasComma,   // the description or dictionary holds a comma, the parts' separator
};
AttributeEntryCheck checkAttributeEntry(const QString& table, const FieldInfo& field);

// Bytes the field's attribute value takes in the file.
qsizetype attributeValueBytes(const FieldInfo& field);

// Writes one field's attributes. Returns false, and the file stays as it was,
// when it cannot be written (the file or its folder not writable, the file kept
// locked by another process), the field name holds "=", or a text has a
// character that cannot be written (see common/gbk).
bool writeFieldAttribute(const QString& databasePath, const QString& table, const FieldInfo& field);

// Writes the attributes of several fields of one table in one step (the file
// locked, read and replaced once). Returns the names of the fields whose
// entries were not written: all of them when the file cannot be written.
QStringList writeFieldAttributes(const QString& databasePath, const QString& table,
                                 const QList<FieldInfo>& fields);

// The fields with their attributes, the attribute file read once; at most
// maxFields of them.
QList<FieldInfo> fieldsWithAttributes(const QString& databasePath, const QString& table,
                                      const QList<engine::FieldDef>& fields, int maxFields = 200);

// The same for an open database, wherever it keeps its attributes: in the
// attribute file beside a database file, or in the store itself where no file
// sits beside it (a server study, engine::Database::keepsAttributes), with the
// same bytes, limits and rules. Reading raises the engine's error when the
// store cannot be read; a write gives the names it left out and, when the
// store refused the whole write, the store's reason (empty for a file).
QList<FieldInfo> fieldsWithAttributes(engine::Database& db, const QString& table,
                                      const QList<engine::FieldDef>& fields, int maxFields = 200);
struct AttributeWrite {
    QStringList unwritten;
    QString storeReason;
};
bool writeFieldAttribute(engine::Database& db, const QString& table, const FieldInfo& field);
AttributeWrite writeFieldAttributes(engine::Database& db, const QString& table,
                                    const QList<FieldInfo>& fields);
// The attribute file's bytes (empty when there is none), or the store's.
QByteArray attributeBytes(engine::Database& db);

// Fields of the table at a position with their attributes, at most maxFields of
// them; returns the table's whole field count (0 for a position outside the list).
// Engine errors reach the caller.
// Was ReadTableFields.
int readTableFields(engine::Database& db, int tableIndex, QList<FieldInfo>& fields,
                    int maxFields = 200);

} // namespace morvane
