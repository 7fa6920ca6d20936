#include "db/cataloguecommands.h"

#include "common/units.h"
#include "db/catalogue.h"
#include "db/databasestate.h"
#include "engine/engine.h"
#include "grid/grid.h"

namespace morvane {

CatalogueMenuState catalogueMenuEnabling(bool browserOpen, qint16 tableCanModify) {
    CatalogueMenuState s;
    s.modifyTable = s.deleteTable = s.refresh = s.importData = s.emptyTable = !browserOpen;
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

int deleteCurrentTable(Grid& grid, engine::Database* db, Prompt& prompt) {
    if (!db)
        return 0;
    const int before = tableCount(db);
    const int row = grid.row();
    if (!isCatalogueTableRow(grid, row))
        return 0;
    grid.setCol(catalogue::Name);
    const QString name = grid.text();
    if (name.isEmpty())
        return 0;
    const int r = deleteTable(db, name, prompt);
    if (r > 0 && tableCount(db) != before)
        fillCatalogueGrid(grid, db);
    return r;
}

int emptyCurrentTable(Grid& grid, engine::Database* db, Prompt& prompt) {
    const int row = grid.row();
    if (!db || !isCatalogueTableRow(grid, row))
        return 0;
    const QString name = grid.textMatrix(row, catalogue::Name);
    if (name.isEmpty())
        return 0;
    const int r = emptyTable(db, name, prompt);
    if (r > 0)
        grid.setTextMatrix(row, catalogue::Records, QStringLiteral("0"));
    return r;
}

int refreshCatalogue(Grid& grid, DatabaseState& state) {
    engine::Database* db = state.currentDatabase();
    if (!db)
        return -1;
    const QString path = db->name();
    try {
        db->close();
    } catch (const engine::Error&) {
        return -1;
    }
    if (state.openDatabaseFile(path) <= 0)
        return -1;
    return fillCatalogueGrid(grid, state.currentDatabase());
}

} // namespace morvane
