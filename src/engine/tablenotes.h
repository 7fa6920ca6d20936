#pragma once

#include <QString>

namespace morvane::engine {

class Database;

// What the program keeps for itself about a table (its checks and rules, the
// confirmations of its rules), one text per kind, inside the database file
// where no user table can reach it; it goes when the table goes. The native
// store keeps them; an Access file keeps none.

// The text of that kind, or an empty text when none is kept. Raises Error
// when it cannot be read.
QString tableNote(Database& db, const QString& table, const QString& kind);
// Keeps the text (an empty one removes it). Raises Error (ReadOnly for a store
// that keeps none) when it cannot be kept.
void setTableNote(Database& db, const QString& table, const QString& kind, const QString& text);

} // namespace morvane::engine
