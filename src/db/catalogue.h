#pragma once

#include "common/result.h"

#include <QDateTime>
#include <QString>

namespace morvane::engine {
class Database;
}

namespace morvane {

class Grid;
class Prompt;

// What the catalogue lists of one table definition.
struct TableInfo {
    QString name;
    QDateTime created;
    QDateTime updated;
    bool updatable = false;
    qint32 attributes = 0;
    qint64 recordCount = 0;
    QString problem; // why the table cannot be read; empty when it can
};

// Number of table definitions, system tables included; 0 without a database.
// Fails with the engine's reason when the list cannot be read.
// Was TableCount.
Result<int> tableCount(engine::Database* db);
// True when a table of that name exists, ignoring letter case; fails with the
// engine's reason when the list cannot be read.
// Was TableExists.
Result<bool> tableExists(engine::Database* db, const QString& name);

// The table definition at a position, or why there is none: a position
// outside the list, or the list or the definition cannot be read. A table
// whose records cannot be read gives its name and the reason (problem).
// Was GetTableInfo (1 read, 0 outside the list, -1 unreadable).
Result<TableInfo> readTableInfo(engine::Database* db, int index);

// Builds the attribute text ("非独,无口令,----,无关联" for an ordinary table) and
// returns true for a system table (attributes exactly 0x80000000, or bit 0 set).
// Was TableAttributeText.
bool tableAttributeText(qint32 attributes, QString& text);

// The catalogue grid: 8 columns, header row only, widths and heights set.
void initCatalogueGrid(Grid& grid);
// Lists the tables that are not system tables; returns how many. A table that
// cannot be read is listed by name with "无法读取" for its attributes. When the
// list itself cannot be read the grid keeps only its header and the failure is
// CatalogueUnreadable with the engine's reason.
inline const QString CatalogueUnreadable = QStringLiteral("无法读取数据库中的数据表目录：");
Result<int> fillCatalogueGrid(Grid& grid, engine::Database* db);
// Finds the row of a table (ignoring case) and writes its record count,
// added to the shown one when add is true. The found cell becomes current.
// Was SetTableRecNumber.
void setTableRecordCount(Grid& grid, const QString& tableName, qint64 count, bool add);

// Deletes a table after asking: true when deleted, false when the user said
// no; fails with DeleteTableFailed and the reason when the engine refused (the
// old codes 1, 0 and -1). A table that cannot be read can be deleted too.
inline const QString DeleteTableFailed = QStringLiteral("删除数据表失败。");
Result<bool> deleteTable(engine::Database* db, const QString& name, Prompt& prompt);

// Deletes every record of a table after asking, then the files of its linked-file
// folder (the folder stays): true when emptied, false when the user said no.
// Fails, saying why, when the records could not be deleted (EmptyTableFailed
// and the engine's reason; no file touched), the backup before it failed, or
// the table has no usable linked-file folder (nothing asked or changed).
// The old codes were 1, 0 and -1.
inline const QString EmptyTableFailed = QStringLiteral("删除数据记录失败。");
Result<bool> emptyTable(engine::Database* db, const QString& name, Prompt& prompt);

namespace catalogue {
enum Column { Number, Name, Records, Created, Updated, Updatable, Attributes, Position, Count };
}

} // namespace morvane
