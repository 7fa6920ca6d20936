#pragma once

#include "engine/engine.h"

#include <QString>
#include <sqlite3.h>
#include <string>

// How the native store keeps each field type in a column, and reads it back.
namespace morvane::engine::sqlite {

// The SQLite column type that stores a field type.
QString columnType(int type);

// Appends a column's value as text by the program's value-to-text rules.
void appendColumnText(sqlite3_stmt* st, int column, int type, std::string& out);
// A column's value as the engine hands values out.
Value columnValue(sqlite3_stmt* st, int column, int type);

} // namespace morvane::engine::sqlite
