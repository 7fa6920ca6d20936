#include "db/cataloguecommands.h"

#include "common/units.h"
#include "db/catalogue.h"
#include "db/databasestate.h"
#include "engine/engine.h"
#include "grid/grid.h"

namespace morvane {

CatalogueMenuState CatalogueMenuEnabling(bool browserOpen, qint16 tableCanModify) {
    CatalogueMenuState s;
    s.modifyTable = s.deleteTable = s.refresh = s.importData = s.emptyTable = !browserOpen;
    if (tableCanModify <= 0)
        s.addTable = s.modifyTable = s.deleteTable = false;
    return s;
}

bool IsCatalogueTableRow(const Grid& grid, int row) {
    return row > 0 && row < grid.rows();
}

bool DoubleClickOpensTable(const Grid& grid, double pressedY, int clickedRow) {
    return pressedY > units::twipsToPixels(grid.rowHeight(0)) &&
           IsCatalogueTableRow(grid, clickedRow);
}

int DeleteCurrentTable(Grid& grid, engine::Database* db, Prompt& prompt) {
    if (!db)
        return 0;
    const int before = TableCount(db);
    const int row = grid.row();
    if (!IsCatalogueTableRow(grid, row))
        return 0;
    grid.setCol(catalogue::Name);
    const QString name = grid.text();
    if (name.isEmpty())
        return 0;
    const int r = DeleteTable(db, name, prompt);
    if (r > 0 && TableCount(db) != before)
        FillCatalogueGrid(grid, db);
    return r;
}

int EmptyCurrentTable(Grid& grid, engine::Database* db, Prompt& prompt) {
    const int row = grid.row();
    if (!db || !IsCatalogueTableRow(grid, row))
        return 0;
    const QString name = grid.textMatrix(row, catalogue::Name);
    if (name.isEmpty())
        return 0;
    const int r = EmptyTable(db, name, prompt);
    if (r > 0)
        grid.setTextMatrix(row, catalogue::Records, QStringLiteral("0"));
    return r;
}

int RefreshCatalogue(Grid& grid, DatabaseState& state) {
    engine::Database* db = state.CurrentDatabase();
    if (!db)
        return -1;
    const QString path = db->name();
    try {
        db->close();
    } catch (const engine::Error&) {
        return -1;
    }
    if (state.OpenDatabaseFile(path) <= 0)
        return -1;
    return FillCatalogueGrid(grid, state.CurrentDatabase());
}

} // namespace morvane
