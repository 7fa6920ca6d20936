/*
 * Turns an engine database's table definitions into grid rows, and deletes or empties single
 * tables. initCatalogueGrid sets up the columns that fillCatalogueGrid then fills, and
 * setTableRecordCount later changes one cell. Engine errors caught here come back as failed
 * Results carrying the engine's message. Deleting and emptying both ask first, then back up, and
 * touch the table only if the backup gave no reason to stop.
 */
#include "db/catalogue.h"

#include "common/leadingnumber.h"
#include "common/prompt.h"
#include "common/units.h"
#include "common/valuetext.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "grid/grid.h"
#include "history/backups.h"

#include <QDir>
#include <QFileInfo>

namespace morvane {

Result<int> tableCount(engine::Database* db) {
    if (!db || !db->isOpen())
        return 0;
    try {
        return db->tableDefCount();
    } catch (const engine::Error& e) {
        return Result<int>::failure(e.message());
    }
}

Result<bool> tableExists(engine::Database* db, const QString& name) {
    // Looked up by name alone: reading whole definitions would count every
    // table's records.
    if (!db || !db->isOpen())
        return false;
    try {
        return db->tableDefCount() > 0 && db->tableDefPosition(name) >= 0;
    } catch (const engine::Error& e) {
        return Result<bool>::failure(e.message());
    }
}

Result<TableInfo> readTableInfo(engine::Database* db, int index) {
    if (!db)
        return Result<TableInfo>::failure(QStringLiteral("没有打开的数据库。"));
    TableInfo info;
    try {
        // Valid positions run from 0 to the count minus 1, but the message counts from 1: index 4
        // in a list of 4 is reported as table 5.
        if (index < 0 || index >= db->tableDefCount())
            return Result<TableInfo>::failure(
                QStringLiteral("数据库中没有第 %1 个数据表。").arg(index + 1));
        const engine::TableDef def = db->tableDef(index);
        info.name = def.name;
        info.created = def.dateCreated;
        info.updated = def.lastUpdated;
        info.updatable = def.updatable;
        info.attributes = def.attributes;
        info.recordCount = def.recordCount;
        info.problem = def.problem;
    } catch (const engine::Error& e) {
        return Result<TableInfo>::failure(e.message());
    }
    return info;
}

bool tableAttributeText(qint32 attributes, QString& text) {
    using namespace engine::attributes;
    text = (attributes & AttachExclusive) ? QStringLiteral("独占") : QStringLiteral("非独");
    text +=
        (attributes & AttachSavePassword) ? QStringLiteral(",有口令") : QStringLiteral(",无口令");
    text += (attributes & AttachedOdbc) ? QStringLiteral(",ODBC") : QStringLiteral(",----");
    text += (attributes & AttachedTable) ? QStringLiteral(",关联表") : QStringLiteral(",无关联");
    // SystemObject must be the whole value, whereas HiddenObject counts beside any other bits:
    // SystemObject together with AttachedTable does not give true unless HiddenObject is set too.
    // text is filled in either way.
    return attributes == SystemObject || (attributes & HiddenObject) != 0;
}

void initCatalogueGrid(Grid& grid) {
    static const struct {
        const char16_t* header;
        double mm;
    } columns[catalogue::Count] = {
        // The dates are wide enough for a date and its time of day.
        {u"序号", 10},     {u"表名", 30}, {u"记录\r数目", 10}, {u"创建日期", 42},
        {u"修改日期", 42}, {u"更新", 10}, {u"属性", 15},       {u"内部\r序号", 10},
    };
    grid.setRows(1);
    grid.setCols(catalogue::Count);
    grid.setFixedRows(1);
    grid.setFixedCols(0);
    grid.setFontSize(10);
    grid.setWordWrap(true);
    grid.setRowHeight(0, units::mmToTwips(11));
    for (int c = 0; c < catalogue::Count; ++c) {
        grid.setColWidth(c, units::mmToTwips(columns[c].mm));
        grid.setColAlignment(c, Grid::Alignment::LeftTop);
        grid.setTextMatrix(0, c, QStringView(columns[c].header));
    }
}

Result<int> fillCatalogueGrid(Grid& grid, engine::Database* db) {
    QList<engine::TableDef> defs;
    // Cut back to the header before the engine is read, so a failure leaves no old rows behind.
    // Without a database defs stays empty and the result is 0.
    grid.setRows(1);
    try {
        if (db)
            defs = db->tableDefs();
    } catch (const engine::Error& e) {
        return Result<int>::failure(CatalogueUnreadable + e.message());
    }
    // k numbers the rows shown, while j is the position in defs. If defs[1] of three is a system
    // table, the rows read number 1, position 0 and number 2, position 2.
    int k = 0;
    for (int j = 0; j < defs.size(); ++j) {
        const engine::TableDef& def = defs[j];
        QString attributes;
        if (tableAttributeText(def.attributes, attributes))
            continue;
        const bool readable = def.problem.isEmpty();
        if (!readable)
            attributes = QStringLiteral("无法读取");
        ++k;
        // The order must match catalogue::Column and the header table in initCatalogueGrid,
        // because other functions find the name and the count by column number.
        const QString texts[] = {
            QString::number(k),
            def.name,
            readable ? QString::number(def.recordCount) : QString(),
            dateText(def.dateCreated),
            dateText(def.lastUpdated),
            def.updatable ? QStringLiteral("True") : QStringLiteral("False"),
            attributes,
            QString::number(j),
        };
        std::vector<std::string> row;
        for (const QString& t : texts)
            row.push_back(t.toStdString());
        grid.appendTextRow(std::move(row));
    }
    return k;
}

void setTableRecordCount(Grid& grid, const QString& tableName, qint64 count, bool add) {
    const QString wanted = tableName.toLower();
    for (int r = 1; r < grid.rows(); ++r) {
        if (grid.textMatrix(r, catalogue::Name).toLower() != wanted)
            continue;
        // text() and setText() work on the current cell, so row and column are set first. With
        // add, a shown 12 and a count of 3 give 15.
        grid.setRow(r);
        grid.setCol(catalogue::Records);
        if (add)
            count += qint64(leadingNumber(grid.text()));
        grid.setText(QString::number(count));
        return;
    }
}

Result<bool> deleteTable(engine::Database* db, const QString& name, Prompt& prompt) {
    if (!prompt.ask(titles::Notice, QStringLiteral("确实要删除数据表 %1 吗？").arg(name)))
        return false;
    if (const QString notBackedUp = backupBefore(db, backupreason::Drop); !notBackedUp.isEmpty())
        return Result<bool>::failure(DeleteTableFailed + notBackedUp);
    try {
        db->deleteTable(name);
        return true;
    } catch (const engine::Error& e) {
        return Result<bool>::failure(DeleteTableFailed + e.message());
    }
}

Result<bool> emptyTable(engine::Database* db, const QString& name, Prompt& prompt) {
    // The folder is worked out before the question, so a table without a usable one fails with
    // nothing asked. db must not be null here.
    const Result<QString> linked = linkedFileFolder(db->sidePath(), name);
    if (!linked)
        return Result<bool>::failure(linked.error());
    const QString& folder = *linked;
    if (!prompt.ask(titles::Notice, QStringLiteral("是否清空\"%1\"中的全部记录？").arg(folder)))
        return false;
    if (const QString notBackedUp = backupBefore(db, backupreason::Empty); !notBackedUp.isEmpty())
        return Result<bool>::failure(notBackedUp);
    // Records go before files: if the engine refuses, the function returns while the linked files
    // are still there.
    try {
        db->deleteAll(name);
    } catch (const engine::Error& e) {
        return Result<bool>::failure(EmptyTableFailed + e.message());
    }
    QDir dir(folder);
    // Only files directly in the folder are listed, so subfolders and their contents stay. Hidden
    // and System are named because entryList leaves such files out otherwise.
    for (const QString& file : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(file);
    return true;
}

} // namespace morvane
