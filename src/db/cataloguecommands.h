#pragma once

#include "db/catalogue.h"

#include <QtGlobal>

namespace morvane {

namespace engine {
class Database;
}
class DatabaseState;
class Grid;
class Prompt;

// Which commands of the catalogue's menu ("数据库之表操作") may run.
struct CatalogueMenuState {
    bool addTable = true;    // "添加 新表"
    bool modifyTable = true; // "修改 当前表"
    bool viewFields = true;  // "查看 表字段"
    bool browseTable = true; // "浏览 表数据"
    bool deleteTable = true; // "删除 当前表"
    bool refresh = true;     // "刷新 本列表"
    bool emptyTable = true;  // "清空 当前表"
    bool importData = true;  // "导入 数据"
    bool close = true;       // "关闭窗口"
};

// Structure-changing commands wait while a record browser is open, so a table is
// never changed under a browser; adding, changing and deleting tables further
// need the tableCanModify setting above 0.
CatalogueMenuState catalogueMenuEnabling(bool browserOpen, qint16 tableCanModify);

// True for a row that lists a table: below the header, inside the grid.
bool isCatalogueTableRow(const Grid& grid, int row);

// The double-click rule: a table opens only when the press was below the header
// row (pressedY in pixels from the grid's top) and the clicked row lists a table.
bool doubleClickOpensTable(const Grid& grid, double pressedY, int clickedRow);

// "删除 当前表" on the grid's current row: asks, deletes the table and re-reads
// the list: true when deleted; false when there was nothing to delete or the
// user said no; fails, saying why, when the engine refused (the list stays).
Result<bool> deleteCurrentTable(Grid& grid, engine::Database* db, Prompt& prompt);

// "清空 当前表" on the grid's current row: asks, deletes every record and the
// files of the table's linked-file folder (the folder stays), and shows the
// count "0". Gives what emptyTable gives; false also when no table row is
// current.
Result<bool> emptyCurrentTable(Grid& grid, engine::Database* db, Prompt& prompt);

// "刷新 本列表": closes the current database and opens the same file again, then
// re-reads the list. Returns the number of tables listed, or why not: no
// database, the file could not be opened again (the list stays as it was), or
// the list cannot be read.
Result<int> refreshCatalogue(Grid& grid, DatabaseState& state);

} // namespace morvane
