#pragma once

#include "engine/engine.h"

namespace morvane::engine {

// Several programs on one database: a field that another program changed
// since this one read it is not overwritten.

// Raised when a record's field no longer holds the value this program read.
// Its kind is InUse (another program's doing; nothing was changed); its
// message names the table, the record, the field and what it holds now.
class ChangedElsewhere : public Error {
public:
    explicit ChangedElsewhere(const QString& message) : Error(InUse, message) {}
};

// updateFieldOfRow, done only while the field still holds asRead (the value
// read from it, compared as the field stores it); otherwise raises
// ChangedElsewhere and changes nothing. A store that takes no changes (an
// Access file) raises as updateFieldOfRow does.
qint64 updateFieldAsRead(Database& db, const QString& table, const QString& field,
                         const Value& value, qint64 row, const Value& asRead);

// A number that changes whenever a program changes the table's records or
// the database's structure; -1 where the store cannot tell (Access files).
// Raises Error when it cannot be read.
qint64 tableChangeMark(Database& db, const QString& table);

// The stores' error for a field that holds now instead of what was read;
// key is the record's first field and its value.
ChangedElsewhere changedElsewhere(const QString& table, const FieldDef& keyField, const Value& key,
                                  const FieldDef& field, const Value& now);

} // namespace morvane::engine
