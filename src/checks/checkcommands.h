#pragma once

#include "checks/checks.h"

namespace morvane {

// The designer's commands on a table's checks. Each checks what it is given
// against the table's fields, then keeps the table's checks changed; it
// returns the message for the user when it refused or failed (nothing is
// changed then), or an empty text when done.

// Sets one field's checks (an empty check clears them).
QString setFieldCheck(engine::Database& db, const QString& table, const QList<FieldInfo>& fields,
                      const FieldCheck& check);
// Adds a rule; a rule of that name is replaced.
QString addRule(engine::Database& db, const QString& table, const QList<FieldInfo>& fields,
                const RecordRule& rule);
// Removes the rule of that name.
QString dropRule(engine::Database& db, const QString& table, const QString& name);

// Keeps a table's checks in step with a change to one of its fields: a new
// name carries them and the rules naming the field, a deleted field (empty
// newName) drops its own checks. Returns the
// message when they could not be kept, or empty.
QString followFieldChange(engine::Database& db, const QString& table, const QString& field,
                          const QString& newName);

} // namespace morvane
