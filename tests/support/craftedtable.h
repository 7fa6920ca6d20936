#pragma once

#include <QString>

namespace morvane::test {

// Makes a table of any name in a database file that is not open: a key field
// "ID" (Text 16) and the file field "f" (Text 20), with the records "1" to
// records. The table is made under a plain name and renamed behind the
// engine's back (SqliteFile), so the name may be one that the program refuses,
// as a crafted file can hand it over.
bool craftTableWithFileField(const QString& databasePath, const QString& name, int records);

} // namespace morvane::test
