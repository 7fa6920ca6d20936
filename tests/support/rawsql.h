#pragma once

#include <QString>

namespace morvane::test {

// Runs SQL on a database file behind the engine's back, to make the files that
// the program itself would never write (names it refuses, foreign values).
// Returns false, with SQLite's message in *error when given, on failure.
bool execRawSql(const QString& databasePath, const QString& sql, QString* error = nullptr);

// Renames a table in the file and in the engine's catalogue tables, with no
// check of the new name: a database as a crafted file would hand it over.
bool renameTableRaw(const QString& databasePath, const QString& from, const QString& to);

// Makes a table of any name in a database file that is not open: a key field
// "ID" (Text 16) and the file field "f" (Text 20), with the records "1" to
// records. The table is made under a plain name and renamed behind the
// engine's back, so the name may be one that the program refuses.
bool craftTableWithFileField(const QString& databasePath, const QString& name, int records);

} // namespace morvane::test
