/*
 * Tests the list of tables and the commands that delete or empty one, against real database files
 * in a temporary folder. The fixture creates one database per test, fills it through the engine
 * and reads results back from the grid, the engine or the files on disk, while a scripted prompt
 * answers for the user. Commands return a result that keeps three outcomes apart: done, declined
 * by the user, and failed with a message. A last test covers how the current database survives a
 * failed open or create.
 */
#include "db/catalogue.h"
#include "db/databasestate.h"
#include "db/paths.h"
#include "grid/grid.h"
#include "support/craftedtable.h"
#include "support/gridtexts.h"
#include "support/scriptedprompt.h"
#include "support/sqlitefile.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// The text is built for system tables too; only the return value tells them apart. Link and ODBC
// are separate parts: 0x40000000 gives a linked table, and with 0x20000000 added (0x60000000) it
// is an ODBC one as well. 0x80000001 is a system table through its low bit.
TEST(tableAttributeText, BitsAndSystemTables) {
    const struct {
        quint32 attributes;
        const char* text;
        bool system;
    } cases[] = {
        {0, "非独,无口令,----,无关联", false},
        {0x10000, "独占,无口令,----,无关联", false},
        {0x20000, "非独,有口令,----,无关联", false},
        {0x60000000, "非独,无口令,ODBC,关联表", false},
        {0x40000000, "非独,无口令,----,关联表", false},
        {0x80000000, "非独,无口令,----,无关联", true},
        {0x00000001, "非独,无口令,----,无关联", true},
        {0x80000001, "非独,无口令,----,无关联", true},
        // Only the exact value marks a system table by its high bit.
        {0x80000002, "非独,无口令,----,无关联", false},
        {0x80010000, "独占,无口令,----,无关联", false},
    };
    for (const auto& c : cases) {
        QString text;
        EXPECT_EQ(tableAttributeText(qint32(c.attributes), text), c.system)
            << std::hex << c.attributes;
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << std::hex << c.attributes;
    }
}

// Members are destroyed in reverse order, so state, which holds the open database, goes before
// dir, whose folder holds the file. db only borrows from state: a test that closes and reopens the
// database must fetch it again.
class CatalogueTest : public ::testing::Test {
protected:
    // The workspace comes first, since without it a database cannot be opened, and the grid gets
    // its header before a listing fills it.
    void SetUp() override {
        state.initWorkspace();
        ASSERT_EQ(state.createDatabaseFile(dir.file(QStringLiteral("study.mdb"))),
                  CreateResult::Created);
        db = state.currentDatabase();
        initCatalogueGrid(grid);
    }

    // Gives the table a single Long field holding the values 1 to records, so a count in the list
    // can be checked against the argument.
    void makeTable(const QString& name, int records) {
        db->createTable(name, {{QStringLiteral("k"), engine::Long, 4}});
        for (int i = 1; i <= records; ++i)
            db->insertRow(name, {qint64(i)});
    }

    // What the prompt showed, one "title|text" entry each.
    QStringList shown() const {
        QStringList entries;
        for (const auto& s : prompt.shown)
            entries << s.title + u'|' + s.text;
        return entries;
    }

    QStringList column(int c) const { return test::columnTexts(grid, c); }

    test::TempDir dir;
    DatabaseState state;
    engine::Database* db = nullptr;
    Grid grid;
    test::ScriptedPrompt prompt;
};

TEST_F(CatalogueTest, EmptyDatabaseListsHeaderOnly) {
    // The fallback of valueOr is chosen to be wrong: a failed listing gives -1 and cannot pass for
    // an empty one.
    EXPECT_EQ(fillCatalogueGrid(grid, db).valueOr(-1), 0);
    EXPECT_EQ(grid.rows(), 1);
    EXPECT_EQ(grid.cols(), 8);
    EXPECT_EQ(grid.textMatrix(0, 2), QStringLiteral("记录\r数目"));
    EXPECT_EQ(grid.textMatrix(0, 7), QStringLiteral("内部\r序号"));
}

TEST_F(CatalogueTest, ListsTablesNumberedWithoutGapsAndKeepsEnginePositions) {
    // The system tables sort between these names, so the positions have gaps.
    makeTable(QStringLiteral("Alpha"), 2);
    makeTable(QStringLiteral("zulu"), 0);
    makeTable(QStringLiteral("病例"), 3);
    EXPECT_EQ(fillCatalogueGrid(grid, db).valueOr(-1), 3);
    EXPECT_EQ(column(catalogue::Number), QStringList({"1", "2", "3"}));
    EXPECT_EQ(column(catalogue::Name), QStringList({"Alpha", "zulu", "病例"}));
    EXPECT_EQ(column(catalogue::Records), QStringList({"2", "0", "3"}));
    EXPECT_EQ(column(catalogue::Updatable), QStringList({"True", "True", "True"}));
    EXPECT_EQ(column(catalogue::Attributes).first(), QStringLiteral("非独,无口令,----,无关联"));
    QStringList positions;
    // The grid's own number counts 1, 2, 3, while the position column must hold the engine's
    // position, looked up here by name.
    for (const QString& name : column(catalogue::Name))
        positions << QString::number(db->tableDefPosition(name));
    EXPECT_EQ(column(catalogue::Position), positions);
    EXPECT_NE(positions, QStringList({"0", "1", "2"})) << "system tables must lie between";
    const QString created = grid.textMatrix(1, catalogue::Created);
    EXPECT_TRUE(QDateTime::fromString(created, u"yyyy-MM-dd hh:mm:ss").isValid() ||
                QDate::fromString(created, u"yyyy-MM-dd").isValid())
        << created.toStdString();
}

TEST_F(CatalogueTest, TableInfoOutsideTheListAndWithoutDatabase) {
    // Positions count from 0 but the message counts from 1, so -1 is reported as table 0.
    EXPECT_EQ(readTableInfo(db, -1).error(), QStringLiteral("数据库中没有第 0 个数据表。"));
    EXPECT_FALSE(readTableInfo(db, tableCount(db).valueOr(0)).ok());
    EXPECT_EQ(readTableInfo(nullptr, 0).error(), QStringLiteral("没有打开的数据库。"));
    // Without a database the count is a plain 0 and no failure, unlike reading a table's info.
    EXPECT_EQ(tableCount(nullptr).valueOr(-1), 0);
    EXPECT_FALSE(tableExists(db, QStringLiteral("Alpha")).valueOr(true));
    makeTable(QStringLiteral("Alpha"), 0);
    // Names are matched without regard to case.
    EXPECT_TRUE(tableExists(db, QStringLiteral("ALPHA")).valueOr(false));
}

// The counts are read a few tables at a time: every table keeps its own count
// across those groups, listing after listing.
TEST_F(CatalogueTest, ManyTablesEachWithItsOwnCount) {
    QStringList names, counts;
    // Two-digit names sort in the order they were made, T00 to T44, and the counts run 0 to 6 over
    // and over, so a count that slips to the next table shows.
    for (int i = 0; i < 45; ++i) {
        names << QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
        counts << QString::number(i % 7);
        makeTable(names.last(), i % 7);
    }
    EXPECT_EQ(fillCatalogueGrid(grid, db).valueOr(-1), 45);
    EXPECT_EQ(column(catalogue::Name), names);
    EXPECT_EQ(column(catalogue::Records), counts);
    EXPECT_EQ(fillCatalogueGrid(grid, db).valueOr(-1), 45);
    EXPECT_EQ(column(catalogue::Records), counts);
}

TEST_F(CatalogueTest, UnreadableTablesAreListedAsSuchAndNeverAsAnother) {
    makeTable(QStringLiteral("Alpha"), 2);
    makeTable(QStringLiteral("Gamma"), 1);
    // Kept before closing, as db must not be used after it.
    const QString path = db->name();
    state.closeCurrentDatabase();
    {
        // The block ends this second connection before the engine opens the file again.
        test::SqliteFile other(path);
        // An entry without a table, between two that have one.
        ASSERT_EQ(other.exec("INSERT INTO MSysMorvaneTables VALUES('Beta', '2020-01-01 "
                             "00:00:00', '2020-01-01 00:00:00', 0)"),
                  SQLITE_OK);
    }
    ASSERT_EQ(state.openDatabaseFile(path), OpenResult::Opened);
    db = state.currentDatabase();
    EXPECT_EQ(fillCatalogueGrid(grid, db).valueOr(-1), 3);
    EXPECT_EQ(column(catalogue::Name), QStringList({"Alpha", "Beta", "Gamma"}));
    // Beta's count stays empty and is not 0, which would claim a readable table without records;
    // Gamma keeps its own 1 although the table before it failed.
    EXPECT_EQ(column(catalogue::Records), QStringList({"2", "", "1"}));
    EXPECT_EQ(grid.textMatrix(2, catalogue::Attributes), QStringLiteral("无法读取"));
    EXPECT_EQ(grid.textMatrix(2, catalogue::Updatable), QStringLiteral("False"));
    // Commands on it refuse; its neighbours keep their records.
    prompt.answers = {true};
    EXPECT_FALSE(emptyTable(db, QStringLiteral("Beta"), prompt).ok());
    EXPECT_EQ(db->tableDef(QStringLiteral("Alpha")).recordCount, 2);
    EXPECT_EQ(db->tableDef(QStringLiteral("Gamma")).recordCount, 1);
}

TEST_F(CatalogueTest, RecordCountIsWrittenIntoTheRowOfTheTable) {
    makeTable(QStringLiteral("Alpha"), 2);
    makeTable(QStringLiteral("Beta"), 1);
    ASSERT_TRUE(fillCatalogueGrid(grid, db).ok());
    // The row is found by name whatever the case, and the current cell moves to its count.
    setTableRecordCount(grid, QStringLiteral("BETA"), 7, false);
    EXPECT_EQ(column(catalogue::Records), QStringList({"2", "7"}));
    EXPECT_EQ(grid.row(), 2);
    EXPECT_EQ(grid.col(), catalogue::Records);
    // The last argument adds to the old count instead of replacing it: 2 + 5 = 7.
    setTableRecordCount(grid, QStringLiteral("alpha"), 5, true);
    EXPECT_EQ(column(catalogue::Records), QStringList({"7", "7"}));
    setTableRecordCount(grid, QStringLiteral("nothing"), 9, false);
    EXPECT_EQ(column(catalogue::Records), QStringList({"7", "7"}));
}

TEST_F(CatalogueTest, DeleteAsksFirst) {
    makeTable(QStringLiteral("Alpha"), 1);
    prompt.answers = {false, true, true};
    // A no is a successful result holding false, not an error; deleting a table that is already
    // gone is an error, as checked below.
    EXPECT_EQ(deleteTable(db, QStringLiteral("Alpha"), prompt).value(), false);
    EXPECT_TRUE(tableExists(db, QStringLiteral("Alpha")).valueOr(false));
    EXPECT_EQ(shown(), QStringList({"提示用户|确实要删除数据表 Alpha 吗？"}));

    EXPECT_EQ(deleteTable(db, QStringLiteral("Alpha"), prompt).value(), true);
    EXPECT_FALSE(tableExists(db, QStringLiteral("Alpha")).valueOr(true));
    EXPECT_EQ(fillCatalogueGrid(grid, db).valueOr(-1), 0);
    const Result<bool> gone = deleteTable(db, QStringLiteral("Alpha"), prompt);
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error().startsWith(DeleteTableFailed)) << gone.error().toStdString();
    EXPECT_GT(gone.error().size(), DeleteTableFailed.size()); // and the engine's reason
}

TEST_F(CatalogueTest, EmptyingRemovesRecordsAndLinkedFilesButNotTheFolder) {
    makeTable(QStringLiteral("病例"), 4);
    // The folder lies beside the database: its file name without extension, an underscore, then
    // the table name.
    const QString folder = linkedFileFolder(db->name(), QStringLiteral("病例")).valueOr({});
    EXPECT_EQ(folder, dir.file(QStringLiteral("study_病例")));
    QDir().mkpath(folder);
    // Files with an upper-case extension, with none and with a hidden name must all go; QDir lists
    // hidden files only when asked, hence the Hidden flag below.
    for (const char* name : {"1_img.jpg", "2_doc.DOC", "noextension", ".hidden"}) {
        QFile f(folder + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(folder + QStringLiteral("/sub"));

    prompt.answers = {false, true};
    EXPECT_EQ(emptyTable(db, QStringLiteral("病例"), prompt).valueOr(true), false);
    EXPECT_EQ(db->tableDef(QStringLiteral("病例")).recordCount, 4);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
    EXPECT_EQ(shown().first(), QStringLiteral("提示用户|是否清空\"%1\"中的全部记录？").arg(folder));

    EXPECT_EQ(emptyTable(db, QStringLiteral("病例"), prompt).valueOr(false), true);
    EXPECT_EQ(db->tableDef(QStringLiteral("病例")).recordCount, 0);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The table does not exist, but a folder for its name does. The files may go only after the
// records have been removed; otherwise a failed command would leave records whose files are lost.
TEST_F(CatalogueTest, EmptyingThatFailsTouchesNoFile) {
    const QString folder = linkedFileFolder(db->name(), QStringLiteral("gone")).valueOr({});
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("/1_a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    prompt.fallbackAnswer = true;
    // The engine's reason follows the message.
    const Result<bool> emptied = emptyTable(db, QStringLiteral("gone"), prompt);
    ASSERT_FALSE(emptied.ok());
    EXPECT_TRUE(emptied.error().startsWith(EmptyTableFailed));
    EXPECT_GT(emptied.error().size(), EmptyTableFailed.size()) << emptied.error().toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/1_a.txt")));
}

// A name read from a crafted file that leads out of the database's folder:
// the table is listed, but emptying it touches neither its records nor any
// file, and asks nothing.
TEST_F(CatalogueTest, EmptyingRefusesATableWhoseFolderWouldLeaveTheDatabaseFolder) {
    // study_u/../victim is the folder "victim" beside the database.
    const QString escaping = QStringLiteral("u/../victim");
    const QString path = db->name();
    // The file is altered while closed, then opened as usual: the odd name stops neither the
    // opening nor the listing.
    state.closeCurrentDatabase();
    ASSERT_TRUE(test::craftTableWithFileField(path, escaping, 2));
    ASSERT_EQ(state.openDatabaseFile(path), OpenResult::Opened);
    db = state.currentDatabase();
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("victim"))));
    dir.write(QStringLiteral("victim/keep.txt"), "keep");

    ASSERT_EQ(fillCatalogueGrid(grid, db).valueOr(-1), 1);
    EXPECT_EQ(column(catalogue::Name), QStringList({escaping}));

    // A question would be answered with yes, so only the check of the name can keep the files.
    prompt.fallbackAnswer = true;
    const Result<bool> emptied = emptyTable(db, escaping, prompt);
    ASSERT_FALSE(emptied.ok());
    EXPECT_TRUE(prompt.shown.isEmpty()) << "nothing asked";
    EXPECT_TRUE(emptied.error().contains(escaping)) << emptied.error().toStdString();
    EXPECT_EQ(db->tableDef(escaping).recordCount, 2);
    EXPECT_EQ(dir.read(QStringLiteral("victim/keep.txt")), QByteArray("keep"));
}

// Uses its own state instead of the fixture, because the first check needs one without a
// workspace. Each refused call after that must leave first.mdb current and open, so another
// database may take its place only once it has been opened or created.
TEST(DatabaseState, FailedOpenOrCreateKeepsTheCurrentDatabase) {
    test::TempDir dir;
    DatabaseState state;
    EXPECT_EQ(state.openDatabaseFile(dir.file(QStringLiteral("none.mdb"))), OpenResult::Failed)
        << "no workspace";
    state.initWorkspace();
    const QString first = dir.file(QStringLiteral("first.mdb"));
    ASSERT_EQ(state.createDatabaseFile(first), CreateResult::Created);
    EXPECT_EQ(state.currentDatabase()->name(), first);

    const QString text = dir.write(QStringLiteral("text.mdb"), "not a database");
    EXPECT_EQ(state.openDatabaseFile(text), OpenResult::Failed);
    // An existing file is not overwritten, even one that is no database.
    EXPECT_EQ(state.createDatabaseFile(text), CreateResult::Exists);
    EXPECT_EQ(dir.read(QStringLiteral("text.mdb")), QByteArray("not a database"));
    // A path below a plain file has no folder to hold it. The next line shows that a folder itself
    // counts as failed, not as existing.
    EXPECT_EQ(state.createDatabaseFile(text + QStringLiteral("/below.mdb")), CreateResult::Failed);
    EXPECT_EQ(state.createDatabaseFile(dir.path()), CreateResult::Failed);
    EXPECT_EQ(state.createDatabaseFile(QString()), CreateResult::Failed);
    ASSERT_NE(state.currentDatabase(), nullptr);
    EXPECT_EQ(state.currentDatabase()->name(), first);
    EXPECT_TRUE(state.currentDatabase()->isOpen());

    // A path without extension is used exactly as given.
    const QString bare = dir.file(QStringLiteral("bare"));
    ASSERT_EQ(state.createDatabaseFile(bare), CreateResult::Created);
    EXPECT_EQ(state.currentDatabase()->name(), bare);
    ASSERT_EQ(state.openDatabaseFile(first), OpenResult::Opened);
    EXPECT_EQ(state.currentDatabase()->name(), first);
}

} // namespace
