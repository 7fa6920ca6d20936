#pragma once

#include "engine/engine.h"

#include <QString>
#include <sqlite3.h>
#include <string>

// How the native store keeps each field type in a column, and reads it back.
namespace morvane::engine::sqlite {

// The SQLite column type that stores a field type.
QString columnType(int type);

// A column's value typed for the records' document; text and bytes point
// into the statement until it steps or the column is read again.
CellValue columnCell(sqlite3_stmt* st, int column, int type);
// Appends the statement's current row to out's columns, column i typed as
// types[i] (as columnCell reads it), and its stored row from column rowid
// (-1: none).
void appendRowCells(sqlite3_stmt* st, const int* types, int rowid, CellColumns& out);
// A column's value as the engine hands values out.
Value columnValue(sqlite3_stmt* st, int column, int type);

} // namespace morvane::engine::sqlite
