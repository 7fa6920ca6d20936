#pragma once

#include "checks/checks.h"
#include "common/result.h"
#include "db/fieldtypes.h"

#include <QList>
#include <QString>
#include <optional>

namespace morvane::engine {
class Database;
}

namespace morvane {

class Grid;
class Prompt;

// The table designer's logic, on its field grid: 6 columns (name, type, size,
// description, dictionary table, file flag), a header row and 100 field rows.
namespace designer {
enum Column { Name, Type, Size, Description, Dictionary, FileFlag, Count };
enum Mode { Create = 0, View = 1, Modify = 2 };
constexpr int FieldRows = 100;
} // namespace designer

// Sets the grid up as a new designer shows it: row 1 holds the default first
// field "ID", "Text", "16", "标识码".
void initDesignerGrid(Grid& grid);

// Shows the fields of the table at a position: 100 field rows when keepRows is
// true (modify mode), exactly the table's fields otherwise (view mode). Gives
// the table's field count (the grid stays as it was for a table without
// fields), or why the fields cannot be read: no database, a position outside
// the list, the engine's reason.
// Was FillFields.
Result<int> fillFields(Grid& grid, engine::Database* db, int tableIndex, bool keepRows);

// A table made: what the user must still be told (the attribute entries that
// could not be written, because the attribute file or its folder is not
// writable or another process keeps the file locked); empty when nothing.
struct MadeTable {
    QString notice;
};

// Creates a table from the first count records: the fields in order, the index
// "PrimaryKey" on the first, and the attribute entries. Fails, saying why,
// when the engine refuses any part of it (the old code 0; done was 1); then
// nothing is left behind (no table, no entries). Without primaryKey the first
// field gets a plain index "FirstField" instead (the import, for records whose
// first fields repeat or are blank).
// Was CreateTable.
Result<MadeTable> createTable(engine::Database* db, const QString& tableName,
                              const QList<FieldInfo>& fields, int count, bool primaryKey = true);

// The fields that rows 1 to 100 define, top to bottom, skipping rows without name.
QList<FieldInfo> designerFields(const Grid& grid);

// The designer's OK in create mode: checks the table name and the rows (their
// attribute entries included), creates the table and returns true, or shows why
// not and returns false (the designer stays open). A table made without all its attribute entries
// returns true after saying so.
bool confirmNewTable(engine::Database* db, const Grid& grid, const QString& tableName,
                     Prompt& prompt);

// What the field dialog hands back when it was confirmed.
struct FieldEdit {
    QString name;        // trimmed; empty removes the field (was FieldName)
    QString type;        // trimmed type text (was FieldType)
    int size = 0;        // 16-bit (was FieldSize)
    QString description; // trimmed description (was FieldTitle)
    QString dictionary;  // trimmed
    bool fileChecked = false;
    // The field's checks, when the dialog edits them (a field of a table that
    // exists); nothing when it does not.
    std::optional<FieldCheck> check;
};

// Checks a confirmed field dialog: a name that could escape an identifier or a
// path, a size outside what the type allows, or attributes that readers of the
// attribute file would not get back whole (checkAttributeEntry) get a message
// and false (the dialog stays open). An empty name passes: it removes the field.
bool checkFieldEdit(const FieldEdit& edit, Prompt& prompt);

// Writes a confirmed edit into grid row `row` (create mode: nothing reaches the
// database). The file flag is kept only for Text fields.
void writeFieldRow(Grid& grid, int row, const FieldEdit& edit);

// Modify mode: applies a confirmed edit of row `row` to the table at
// tableIndex. A new name, type or size replaces the field in place with its
// values carried over; a cleared name deletes the field; a change of the other
// columns only rewrites the attribute entry. Returns true when the row was
// rewritten; a change the stored values or the attribute entry cannot take shows
// why and changes nothing.
// An attribute entry that cannot be written is shown too: the edit then changes
// nothing when it only touched the attributes, otherwise the field changes
// (true) without its entry.
bool applyFieldEdit(engine::Database* db, int tableIndex, Grid& grid, int row,
                    const FieldEdit& edit, Prompt& prompt);

// "删除字段": asks, deletes the field of row `row` and removes the row. Gives
// true when deleted, false when the row holds no field or the user said no;
// fails, saying why, when the field could not be deleted (the caller shows it).
Result<bool> deleteFieldRow(engine::Database* db, int tableIndex, Grid& grid, int row,
                            Prompt& prompt);

} // namespace morvane
