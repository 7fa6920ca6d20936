#pragma once

#include <QString>

namespace morvane {

class FileDialog;
class Prompt;
class RecordBrowser;

// The export to a new database of the program's own: the browser's table with
// every field (hidden columns too), its primary index on the first field and
// its attribute file, filled with the record rows the grid shows, and the
// table's linked documents, pictures and series files copied beside it.

// Exports to the database at target. A file there is replaced only after the
// user agrees; the current database itself is refused. An empty cell of a
// number or date field is stored as null, so every row the field types accept
// arrives; a date with a time of day arrives as the date. Tells the user the
// number of records exported. Returns that number, or -1 when nothing was
// exported (declined, refused or failed, after a message; or no record row).
qint64 exportToAccess(RecordBrowser& browser, const QString& target, Prompt& prompt);

// "导出成ACCESS文件": asks for the target with the save dialog, then exports.
// Was idm_ExportAsMDB_Click.
void exportAsAccessCommand(RecordBrowser& browser, FileDialog& dialog, Prompt& prompt);

} // namespace morvane
