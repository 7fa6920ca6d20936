/*
 * Decides which catalogue menu commands may run, and applies delete and empty to the grid's
 * current row and refresh to the whole list. For delete and empty, a header, out-of-range or
 * unnamed row gives false before the user is asked anything. Refresh replaces the Database object
 * held by DatabaseState, so pointers taken earlier must not be used after it succeeds.
 */
#include "db/cataloguecommands.h"

#include "common/prompt.h"
#include "common/units.h"
#include "db/catalogue.h"
#include "db/databasestate.h"
#include "engine/engine.h"
#include "grid/grid.h"

namespace morvane {

CatalogueMenuState catalogueMenuEnabling(bool browserOpen, qint16 tableCanModify) {
    CatalogueMenuState s;
    s.modifyTable = s.deleteTable = s.refresh = s.importData = s.emptyTable = !browserOpen;
    // Applies whatever browserOpen is: with no browser open and a setting of 0, refresh, import
    // and empty stay enabled while add, modify and delete are off.
    if (tableCanModify <= 0)
        s.addTable = s.modifyTable = s.deleteTable = false;
    return s;
}

bool isCatalogueTableRow(const Grid& grid, int row) {
    return row > 0 && row < grid.rows();
}

bool doubleClickOpensTable(const Grid& grid, double pressedY, int clickedRow) {
    return pressedY > units::twipsToPixels(grid.rowHeight(0)) &&
           isCatalogueTableRow(grid, clickedRow);
}

Result<bool> deleteCurrentTable(Grid& grid, engine::Database* db, Prompt& prompt) {
    if (!db)
        return false;
    // -1 stands for an unreadable list. Going from 5 to 4, or from 5 to -1, counts as a change and
    // makes the grid be filled again.
    const int before = tableCount(db).valueOr(-1);
    const int row = grid.row();
    if (!isCatalogueTableRow(grid, row))
        return false;
    grid.setCol(catalogue::Name);
    const QString name = grid.text();
    if (name.isEmpty())
        return false;
    const Result<bool> deleted = deleteTable(db, name, prompt);
    if (!deleted || !*deleted)
        return deleted;
    // The table is gone either way; a list that cannot be read again says so.
    if (tableCount(db).valueOr(-1) != before)
        if (const Result<int> listed = fillCatalogueGrid(grid, db); !listed)
            return Result<bool>::failure(listed.error());
    return true;
}

Result<bool> emptyCurrentTable(Grid& grid, engine::Database* db, Prompt& prompt) {
    const int row = grid.row();
    if (!db || !isCatalogueTableRow(grid, row))
        return false;
    const QString name = grid.textMatrix(row, catalogue::Name);
    if (name.isEmpty())
        return false;
    Result<bool> emptied = emptyTable(db, name, prompt);
    if (emptied && *emptied)
        grid.setTextMatrix(row, catalogue::Records, QStringLiteral("0"));
    return emptied;
}

Result<int> refreshCatalogue(Grid& grid, DatabaseState& state) {
    engine::Database* db = state.currentDatabase();
    if (!db)
        return Result<int>::failure(QStringLiteral("没有打开的数据库。"));
    // Copied now because a successful reopening destroys this Database through makeCurrent; for
    // the same reason the list is read from state.currentDatabase() and not from db.
    const QString path = db->name();
    try {
        db->close();
    } catch (const engine::Error& e) {
        return Result<int>::failure(e.message());
    }
    if (const OpenResult opened = state.openDatabaseFile(path); opened != OpenResult::Opened)
        return Result<int>::failure(openFailureMessage(opened, state.lastError()));
    return fillCatalogueGrid(grid, state.currentDatabase());
}

} // namespace morvane
