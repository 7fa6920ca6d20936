#pragma once

#include "engine/engine.h"

namespace morvane::engine {

// The program's native store: a SQLite file with the engine's own catalogue
// (field types, sizes and order, table dates and attributes, indexes) in system
// tables inside the same file.
std::unique_ptr<Database> openSqliteDatabase(const QString& path);
std::unique_ptr<Database> createSqliteDatabase(const QString& path);

} // namespace morvane::engine
