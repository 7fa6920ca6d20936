#pragma once

#include <QString>

namespace morvane {

class FileDialog;
class Prompt;
class TableView;

// The export to a new database of the program's own: the browser's table with
// every field (hidden columns too), its primary index on the first field and
// its attribute file, filled with the record rows the grid shows, and the
// table's linked documents, pictures and series files copied beside it.

// What the export writes: a genuine Access file (what colleagues with Access
// or another reader of such files open), or a database of this program.
enum class AccessExportKind { AccessFile, ProgramDatabase };

// Exports to the file at target. A file there is replaced only after the user
// agrees; the current database itself is refused. An Access file holds the
// stored values of the shown records (dates with their time of day) and the
// dictionary tables the fields name, and appears only when complete. A
// database of this program gets the table with its primary index; an empty
// cell of a number or date field is stored as null, and a date with a time of
// day arrives as the date. Tells the user the number of records exported.
// Returns that number, or -1 when nothing was exported (declined, refused or
// failed, after a message; or no record row).
qint64 exportToAccess(TableView& browser, const QString& target, Prompt& prompt,
                      AccessExportKind kind = AccessExportKind::AccessFile);

// "导出成ACCESS文件": asks for the target with the save dialog, then exports
// as the file type chosen there (an Access file first, this program's
// database second).
void exportAsAccessCommand(TableView& browser, FileDialog& dialog, Prompt& prompt);

} // namespace morvane
