/*
 * Creates a database file through DatabaseState, adds the given tables and their records in order,
 * and closes it again. Without a current database the tables are skipped, and the path is still
 * returned.
 */
#include "support/testdatabase.h"

#include "db/databasestate.h"

#include <gtest/gtest.h>

namespace morvane::test {

QString makeDatabase(const QString& path, const QList<TableSpec>& tables) {
    DatabaseState state;
    EXPECT_EQ(state.initWorkspace(), 1);
    EXPECT_EQ(state.createDatabaseFile(path), CreateResult::Created) << path.toStdString();
    if (engine::Database* db = state.currentDatabase())
        for (const TableSpec& t : tables) {
            db->createTable(t.name, t.fields);
            for (const QList<engine::Value>& record : t.records)
                db->insertRow(t.name, record);
        }
    state.closeCurrentDatabase();
    return path;
}

} // namespace morvane::test
