/*
 * Tests the menu rules, the double-click rule and the commands that act on the grid's current row.
 * The two rules are checked alone, from tables of inputs; the commands run on a real database with
 * two tables, listed in the grid beforehand. Deleting and refreshing have to list the tables
 * again, so the tests look at the grid as well as at the result.
 */
#include "db/catalogue.h"
#include "db/cataloguecommands.h"
#include "db/databasestate.h"
#include "grid/grid.h"
#include "support/refusingdatabase.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Of the values here only a canModify of 1 allows changes: -3 gives the same row as 0. An open
// browser also turns off modify, delete, refresh, empty and import, but leaves adding to canModify
// alone; viewing, browsing and closing stay on in all rows.
TEST(CatalogueMenu, Enabling) {
    using S = CatalogueMenuState;
    const struct {
        bool browserOpen;
        qint16 canModify;
        S expected;
    } cases[] = {
        //            add    modify view  browse delete refresh empty  import close
        {false, 1, S{true, true, true, true, true, true, true, true, true}},
        {false, 0, S{false, false, true, true, false, true, true, true, true}},
        {false, -3, S{false, false, true, true, false, true, true, true, true}},
        {true, 1, S{true, false, true, true, false, false, false, false, true}},
        {true, 0, S{false, false, true, true, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.browserOpen << " " << c.canModify);
        const S s = catalogueMenuEnabling(c.browserOpen, c.canModify);
        // Both arrays follow the order of the heading above the table, so item i in a message is
        // its column, counted from 0.
        const bool got[] = {s.addTable, s.modifyTable, s.viewFields, s.browseTable, s.deleteTable,
                            s.refresh,  s.emptyTable,  s.importData, s.close};
        const bool want[] = {c.expected.addTable,    c.expected.modifyTable, c.expected.viewFields,
                             c.expected.browseTable, c.expected.deleteTable, c.expected.refresh,
                             c.expected.emptyTable,  c.expected.importData,  c.expected.close};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(got[i], want[i]) << "item " << i;
    }
}

TEST(CatalogueMenu, DoubleClickRule) {
    Grid g;
    initCatalogueGrid(g);
    // Three rows leave 1 and 2 as table rows. The click must fall below the header, y = 43 and not
    // 42, and the current row must be one of those two; the row is passed in and need not lie
    // under the click.
    g.setRows(3);
    // The header row is 11 mm high: 624 twips, 42 pixels.
    const struct {
        double y;
        int row;
        bool opens;
    } cases[] = {
        {10, 1, false}, // on the header, even with a table row current
        {42, 1, false}, {43, 1, true}, {60, 2, true}, {60, 0, false}, {60, 3, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doubleClickOpensTable(g, c.y, c.row), c.opens) << c.y << " " << c.row;
}

class CatalogueCommands : public testing::Test {
protected:
    void SetUp() override {
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file("d.mdb")), CreateResult::Created);
        db()->createTable("Alpha", {{"id", engine::Long, 4}});
        db()->createTable("Beta", {{"id", engine::Long, 4}});
        db()->insertRow("Beta", {qint64(1)});
        initCatalogueGrid(grid);
        ASSERT_TRUE(fillCatalogueGrid(grid, db()).ok());
    }
    // Fetched anew each time, as a refresh may open the file again and replace the object.
    engine::Database* db() { return state.currentDatabase(); }

    test::TempDir dir;
    DatabaseState state;
    Grid grid;
    test::ScriptedPrompt prompt;
};

TEST_F(CatalogueCommands, NothingWithoutATableRow) {
    prompt.fallbackAnswer = true;
    // The header, the row past the last and no row at all: even with a yes ready for each
    // question, nothing may be asked or changed.
    for (int row : {0, 3, -1}) {
        grid.setRow(row);
        EXPECT_EQ(deleteCurrentTable(grid, db(), prompt).valueOr(true), false);
        EXPECT_EQ(emptyCurrentTable(grid, db(), prompt).valueOr(true), false);
    }
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_EQ(grid.rows(), 3);
}

TEST_F(CatalogueCommands, DeleteRereadsTheList) {
    grid.setRow(1);
    grid.setCol(catalogue::Records);
    prompt.answers = {false, true};
    EXPECT_EQ(deleteCurrentTable(grid, db(), prompt).valueOr(true), false);
    EXPECT_EQ(grid.rows(), 3);
    EXPECT_EQ(deleteCurrentTable(grid, db(), prompt).valueOr(false), true);
    // Beta moves up to row 1 and takes number 1; dropping Alpha's row alone would leave its old
    // number 2.
    ASSERT_EQ(grid.rows(), 2);
    EXPECT_EQ(grid.textMatrix(1, catalogue::Name), "Beta");
    EXPECT_EQ(grid.textMatrix(1, catalogue::Number), "1");
    EXPECT_EQ(grid.col(), catalogue::Name);
}

TEST_F(CatalogueCommands, RefreshSeesChangesMadeElsewhere) {
    db()->insertRow("Alpha", {qint64(7)});
    db()->createTable("Gamma", {{"id", engine::Long, 4}});
    EXPECT_EQ(refreshCatalogue(grid, state).valueOr(-1), 3);
    EXPECT_EQ(grid.textMatrix(1, catalogue::Records), "1");
    EXPECT_EQ(grid.textMatrix(3, catalogue::Name), "Gamma");
    EXPECT_EQ(state.currentDatabase()->name(), dir.file("d.mdb"));
}

// Before, a list that could not be read showed as an empty catalogue, and a
// refresh that could not open the file again said nothing.
TEST_F(CatalogueCommands, AnUnreadableListSaysWhy) {
    test::Refusing refusing(*db());
    refusing.refuseCatalogue = true;
    const Result<int> listed = fillCatalogueGrid(grid, &refusing);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), CatalogueUnreadable + QStringLiteral("磁盘 I/O 错误"));
    // The two tables listed before are gone from the grid, so no old list is left that could pass
    // for the current one.
    EXPECT_EQ(grid.rows(), 1);
    // A failure is not turned into false or 0, which would mean a missing table or an empty
    // database.
    EXPECT_FALSE(tableExists(&refusing, QStringLiteral("Alpha")).ok());
    EXPECT_FALSE(tableCount(&refusing).ok());

    ASSERT_TRUE(QFile::remove(dir.file("d.mdb")));
    const Result<int> refreshed = refreshCatalogue(grid, state);
    ASSERT_FALSE(refreshed.ok());
    EXPECT_TRUE(refreshed.error().startsWith(QStringLiteral("打开数据库错误！")))
        << refreshed.error().toStdString();
}

} // namespace
