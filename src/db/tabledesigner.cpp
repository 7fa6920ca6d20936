/*
 * Fills the table designer's grid from a database and carries the user's changes back. A new table
 * goes from the grid through designerFields and confirmNewTable to createTable; a change to an
 * existing one goes through applyFieldEdit or deleteFieldRow. The engine and the attribute entries
 * are written separately, so a table can be changed while its attributes are not, and the user is
 * then told which fields to fill in again. Backups come before structural changes to existing
 * tables, and the grid row changes last, after the engine has accepted the edit.
 */
#include "db/tabledesigner.h"

#include "checks/checkcommands.h"
#include "common/leadingnumber.h"
#include "common/prompt.h"
#include "db/catalogue.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "grid/grid.h"
#include "history/backups.h"

#include <cmath>

namespace morvane {

namespace {

QString cellText(const Grid& grid, int row, int col) {
    return grid.textMatrix(row, col).trimmed();
}

void informNotice(Prompt& prompt, const QString& text) {
    prompt.inform(titles::Notice, text);
}

// The field and attributes that a confirmed edit stands for; as in
// writeFieldRow, only a Text field keeps the file flag.
FieldInfo fieldInfo(const FieldEdit& edit) {
    FieldInfo info;
    info.name = edit.name;
    info.type = fieldTypeCode(edit.type);
    info.size = edit.size;
    info.description = edit.description;
    info.dictionary = edit.dictionary;
    // Tests the type's name and not its code: fieldTypeCode turns an unknown name into Text, yet
    // such a field gets no flag. writeFieldRow must use the same test, or the grid and the stored
    // entry would disagree.
    const bool file = edit.fileChecked && edit.type.toLower() == u"text";
    info.fileFlag = file ? FileFlag : QString();
    return info;
}

// True when a field's attribute entry can be written and read back whole;
// otherwise shows why and returns false.
bool attributeEntryFits(const QString& table, const FieldInfo& field, Prompt& prompt) {
    switch (checkAttributeEntry(table, field)) {
    case AttributeEntryCheck::Fits:
        return true;
    case AttributeEntryCheck::TooLong:
        informNotice(prompt, QStringLiteral("字段“%1”的说明、字典表和文件标志合起来有 %2 个字节，"
                                            "超过了 %3 个字节的上限（一个汉字占 2 个字节，"
                                            "其间的两个逗号各占 1 个），超出的部分读取时会丢失。"
                                            "请缩短字段说明或字典表名。")
                                 .arg(field.name)
                                 .arg(attributeValueBytes(field))
                                 .arg(AttributeValueLimit));
        return false;
    case AttributeEntryCheck::HasComma:
        informNotice(prompt, QStringLiteral("字段“%1”的说明或字典表中有逗号“,”：属性文件以逗号分隔"
                                            "说明、字典表和文件标志，逗号后的文字会被当作字典表。"
                                            "请改用全角逗号“，”。")
                                 .arg(field.name));
        return false;
    case AttributeEntryCheck::Unwritable:
        informNotice(prompt,
                     QStringLiteral("字段“%1”的名称、说明、字典表或表名中有无法保存的字符。")
                         .arg(field.name));
        return false;
    }
    // Reached only by a value outside the enumeration, which counts as a refusal.
    return false;
}

// The reason is used only for a store, because a file write gives none; for a file the message
// names its path instead.
QString attributesNotWritten(engine::Database& db, const QStringList& fields, const QString& why) {
    if (db.keepsAttributes())
        return QStringLiteral("字段 %1 的说明、字典表和文件标志没有写入研究 %2：%3 请重新填写。")
            .arg(fields.join(u'、'), db.name(), why);
    return QStringLiteral("字段 %1 的说明、字典表和文件标志没有写入属性文件“%2”。"
                          "请检查该文件及其文件夹是否可写，然后重新填写。")
        .arg(fields.join(u'、'), attributeFilePath(db.name()));
}

} // namespace

void initDesignerGrid(Grid& grid) {
    // The entries stand in grid column order, since the index c below serves both as column and as
    // position here.
    static const struct {
        const char16_t* header;
        int twips;
    } columns[designer::Count] = {
        {u"字段名称", 1000}, {u"字段类型", 2000}, {u"字段长度", 1000},
        {u"字段说明", 2000}, {u"字典表", 1000},   {u"是否文件", 1000},
    };
    grid.setVisible(false);
    grid.setCols(designer::Count);
    // Going down to the heading row first removes the field rows of an earlier table before the
    // empty ones are added.
    grid.setRows(1);
    grid.setRows(designer::FieldRows + 1);
    grid.setFixedRows(1);
    grid.setFixedCols(0);
    grid.setFontSize(10);
    grid.setAllowUserResizing(true);
    for (int c = 0; c < designer::Count; ++c) {
        grid.setColWidth(c, columns[c].twips);
        grid.setColAlignment(c, Grid::Alignment::LeftCenter);
        grid.setTextMatrix(0, c, QStringView(columns[c].header));
    }
    // Offers an ID field as a start. createTable puts its index on the first field, which is this
    // one unless the user changes the row.
    grid.setTextMatrix(1, designer::Name, QStringLiteral("ID"));
    grid.setTextMatrix(1, designer::Type, QStringLiteral("Text"));
    grid.setTextMatrix(1, designer::Size, QStringLiteral("16"));
    grid.setTextMatrix(1, designer::Description, QStringLiteral("标识码"));
    grid.setRow(1);
    grid.setCol(0);
    grid.setVisible(true);
}

Result<int> fillFields(Grid& grid, engine::Database* db, int tableIndex, bool keepRows) {
    const QString cannotRead = QStringLiteral("不能读取数据表的字段：%1");
    if (!db)
        return Result<int>::failure(cannotRead.arg(QStringLiteral("没有打开的数据库。")));
    QList<FieldInfo> fields;
    int n = 0;
    try {
        // Tested here although readTableFields tests it too, because that returns 0 both for a bad
        // position and for a table without fields. Positions count from 0 and the message from 1.
        if (tableIndex < 0 || tableIndex >= db->tableDefCount())
            return Result<int>::failure(
                cannotRead.arg(QStringLiteral("数据库中没有第 %1 个数据表。").arg(tableIndex + 1)));
        n = readTableFields(*db, tableIndex, fields);
    } catch (const engine::Error& e) {
        return Result<int>::failure(cannotRead.arg(e.message()));
    }
    // A table without fields leaves the grid as it was, and the caller sees the 0.
    if (n <= 0)
        return n;
    grid.setVisible(false);
    grid.setRows(1);
    // With keepRows the grid has the designer's fixed number of rows, so spare ones remain for new
    // fields; otherwise it has one row per field read.
    grid.setRows(keepRows ? designer::FieldRows + 1 : int(fields.size()) + 1);
    // Bounded by the fields read and by the rows present. The returned n is the table's whole
    // count and can be larger than the number of rows filled.
    for (int k = 0; k < fields.size() && k + 1 < grid.rows(); ++k) {
        const FieldInfo& f = fields[k];
        grid.setTextMatrix(k + 1, designer::Name, f.name);
        grid.setTextMatrix(k + 1, designer::Type, fieldTypeName(f.type));
        grid.setTextMatrix(k + 1, designer::Size, QString::number(f.size));
        grid.setTextMatrix(k + 1, designer::Description, f.description);
        grid.setTextMatrix(k + 1, designer::Dictionary, f.dictionary);
        grid.setTextMatrix(k + 1, designer::FileFlag, f.fileFlag);
    }
    grid.setVisible(true);
    return n;
}

Result<MadeTable> createTable(engine::Database* db, const QString& tableName,
                              const QList<FieldInfo>& fields, int count, bool primaryKey) {
    // The upper bound protects both fields[i] and first(count); the lower one guarantees the
    // defs[0] that the index needs.
    if (!db || count <= 0 || count > fields.size())
        return Result<MadeTable>::failure(QStringLiteral("没有定义字段。"));
    QList<engine::FieldDef> defs;
    for (int i = 0; i < count; ++i)
        defs << engine::FieldDef{fields[i].name, fields[i].type, fields[i].size};
    try {
        // Table and index are made together or not at all. beginTrans stands outside the inner
        // try, so a transaction that never began is not rolled back.
        db->beginTrans();
        try {
            db->createTable(tableName, defs);
            if (primaryKey)
                db->createIndex(tableName,
                                {QStringLiteral("PrimaryKey"), defs[0].name, true, true});
            else
                db->createIndex(tableName, {QStringLiteral("FirstField"), defs[0].name});
            db->commitTrans();
        } catch (...) {
            // Any exception undoes the work, but only an engine::Error becomes a failure result;
            // others go on to the caller.
            db->rollback();
            throw;
        }
    } catch (const engine::Error& e) {
        return Result<MadeTable>::failure(e.message());
    }
    MadeTable made;
    // Written after the commit, as the attributes are not part of that transaction. The table
    // exists by now, so entries left out give a notice in a successful result and not a failure.
    const AttributeWrite written = writeFieldAttributes(*db, tableName, fields.first(count));
    if (!written.unwritten.isEmpty())
        made.notice = QStringLiteral("数据表“%1”已经建立，但").arg(tableName) +
                      attributesNotWritten(*db, written.unwritten, written.storeReason);
    return made;
}

QList<FieldInfo> designerFields(const Grid& grid) {
    QList<FieldInfo> fields;
    // Row 0 holds the headings. Rows without a name are skipped, so names in rows 1 and 3 give two
    // adjoining fields.
    for (int r = 1; r <= designer::FieldRows && r < grid.rows(); ++r) {
        const QString name = cellText(grid, r, designer::Name);
        if (name.isEmpty())
            continue;
        FieldInfo f;
        f.name = name;
        f.type = fieldTypeCode(grid.textMatrix(r, designer::Type));
        f.size = int(leadingNumber(grid.textMatrix(r, designer::Size)));
        f.description = cellText(grid, r, designer::Description);
        f.dictionary = cellText(grid, r, designer::Dictionary);
        // Any text in this cell marks a file field, not just the usual flag.
        f.fileFlag = cellText(grid, r, designer::FileFlag);
        fields << f;
    }
    return fields;
}

bool confirmNewTable(engine::Database* db, const Grid& grid, const QString& tableName,
                     Prompt& prompt) {
    // From here on the trimmed name is used, for the checks as well as for the new table.
    const QString name = tableName.trimmed();
    if (name.isEmpty()) {
        informNotice(prompt, QStringLiteral("表名没有指定。"));
        return false;
    }
    if (!engine::isValidName(name)) {
        informNotice(prompt, QStringLiteral("表名“%1”不合法：名称不能以空格开头、不能超过64个字符，"
                                            "也不能含有 / \\ [ ] .. 或控制字符。")
                                 .arg(name));
        return false;
    }
    const Result<bool> exists = tableExists(db, name);
    // A failed lookup is not taken as "no such table": its error is shown and nothing is created.
    if (!exists) {
        informNotice(prompt, exists.error());
        return false;
    }
    if (*exists) {
        informNotice(prompt, QStringLiteral("数据表已经存在。"));
        return false;
    }
    const QList<FieldInfo> fields = designerFields(grid);
    if (fields.isEmpty()) {
        informNotice(prompt, QStringLiteral("没有定义字段。"));
        return false;
    }
    // All entries are checked before the table is made, so one that cannot be read back whole
    // stops the command while the database is still unchanged. The first bad field ends the loop,
    // and only its message is shown.
    for (const FieldInfo& f : fields)
        if (!attributeEntryFits(name, f, prompt))
            return false;
    const Result<MadeTable> made = createTable(db, name, fields, int(fields.size()));
    if (made) {
        // The table is there, only (some of) its attribute entries are not.
        if (!made->notice.isEmpty())
            informNotice(prompt, made->notice);
        return true;
    }
    informNotice(prompt, QStringLiteral("建立数据表失败。\n") + made.error());
    return false;
}

bool checkFieldEdit(const FieldEdit& edit, Prompt& prompt) {
    // An empty name passes because applyFieldEdit takes it as the wish to delete the field.
    if (edit.name.isEmpty())
        return true;
    if (!engine::isValidFieldName(edit.name)) {
        informNotice(prompt, QStringLiteral("字段名“%1”不合法：名称不能超过64个字符，"
                                            "也不能含有 / \\ [ ] = .. 或控制字符。")
                                 .arg(edit.name));
        return false;
    }
    // A type name that is not known has the code Text, so the limits of 1 and 255 apply to it too.
    if (fieldTypeCode(edit.type) == engine::Text && (edit.size < 1 || edit.size > 255)) {
        informNotice(prompt, QStringLiteral("文本字段的长度必须在 1 到 255 之间。"));
        return false;
    }
    // The table is not known here; the empty name leaves the check to the field's own texts.
    return attributeEntryFits(QString(), fieldInfo(edit), prompt);
}

void writeFieldRow(Grid& grid, int row, const FieldEdit& edit) {
    // The current column is noted before the cells are written and set again at the end, so the
    // caller finds it as it was.
    const int col = grid.col();
    grid.setTextMatrix(row, designer::Name, edit.name);
    grid.setTextMatrix(row, designer::Type, edit.type);
    grid.setTextMatrix(row, designer::Size, QString::number(edit.size));
    grid.setTextMatrix(row, designer::Description, edit.description);
    grid.setTextMatrix(row, designer::Dictionary, edit.dictionary);
    const bool file = edit.fileChecked && edit.type.toLower() == u"text";
    grid.setTextMatrix(row, designer::FileFlag, file ? FileFlag : QString());
    grid.setCol(col);
}

bool applyFieldEdit(engine::Database* db, int tableIndex, Grid& grid, int row,
                    const FieldEdit& edit, Prompt& prompt) {
    if (!db || row <= 0 || row >= grid.rows())
        return false;
    // The old state comes from the grid and not from the database. The row must therefore still
    // show the stored field, since this name is the one deleteField and replaceField are given.
    const QString oldName = cellText(grid, row, designer::Name);
    const QString oldType = grid.textMatrix(row, designer::Type);
    const int oldSize = int(leadingNumber(grid.textMatrix(row, designer::Size)));
    // The type by its code ("double" is Double) and the size only where the
    // type has one to choose: anything else is no change of the field.
    const int newCode = fieldTypeCode(edit.type);
    // Going from "double" to "Double", or giving a Long another size, is not structural; a Text
    // field going from 50 to 60 is. A change of the description alone thus needs no backup and
    // does not touch the table's definition.
    const bool structural = edit.name != oldName || newCode != fieldTypeCode(oldType) ||
                            (fieldSizeEditable(newCode) && edit.size != oldSize);
    // Comes before the backup and the engine change, so a refused entry leaves everything as it
    // was. A deletion has no entry to check.
    if (!edit.name.isEmpty() && !attributeEntryFits(QString(), fieldInfo(edit), prompt))
        return false;
    if (structural) {
        // A returned text is the reason why there is no backup, and the edit stops before the
        // structure is touched.
        const QString notBackedUp = backupBefore(db, backupreason::StructureChange);
        if (!notBackedUp.isEmpty()) {
            informNotice(prompt, notBackedUp);
            return false;
        }
    }
    QString table;
    try {
        // Looked up for every edit, as the attribute entry needs the table's name even when the
        // structure stays the same.
        table = db->tableDef(tableIndex).name;
        if (structural) {
            const engine::FieldDef def{edit.name, newCode, edit.size};
            // The two names choose the action: only a new one appends, only an old one deletes,
            // and both replace the field, also when they are equal and just type or size differ.
            // With both empty nothing is done.
            if (oldName.isEmpty() && !edit.name.isEmpty())
                db->appendField(table, def);
            else if (!oldName.isEmpty() && edit.name.isEmpty())
                db->deleteField(table, oldName);
            else if (!oldName.isEmpty())
                db->replaceField(table, oldName, def);
        }
    } catch (const engine::Error& e) {
        informNotice(prompt, QStringLiteral("字段修改失败。\n") + e.message());
        return false;
    }
    // Runs only once the engine has made the change. An appended field has no old name to follow;
    // a text that comes back is shown, and the edit goes on.
    if (structural && !oldName.isEmpty())
        if (const QString kept = followFieldChange(*db, table, oldName, edit.name); !kept.isEmpty())
            informNotice(prompt, kept);
    if (!edit.name.isEmpty()) {
        // Stored under the new name. If this fails after a structural change, the edit still
        // counts as done and the grid row is updated, because the table itself has already
        // changed.
        const AttributeWrite written = writeFieldAttributes(*db, table, {fieldInfo(edit)});
        if (!written.unwritten.isEmpty()) {
            informNotice(prompt, attributesNotWritten(*db, {edit.name}, written.storeReason));
            // Only the attributes were to change: nothing did.
            if (!structural)
                return false;
        }
    }
    // Written last, so the row keeps showing the old field after each failure above.
    writeFieldRow(grid, row, edit);
    return true;
}

// A value of false means that nothing was done: no database, no such row, an unnamed row or a
// refusal by the user. A failure carries the message for a deletion that was tried, and the caller
// has to show it.
Result<bool> deleteFieldRow(engine::Database* db, int tableIndex, Grid& grid, int row,
                            Prompt& prompt) {
    if (!db || row <= 0 || row >= grid.rows())
        return false;
    const QString name = cellText(grid, row, designer::Name);
    if (name.isEmpty())
        return false;
    if (!prompt.ask(titles::Notice, QStringLiteral("确实要删除 %1 字段吗？").arg(name)))
        return false;
    const QString failed = QStringLiteral("删除字段 %1 失败。\n").arg(name);
    // The backup is made only after the user has agreed, and a missing one prevents the deletion.
    if (const QString notBackedUp = backupBefore(db, backupreason::StructureChange);
        !notBackedUp.isEmpty())
        return Result<bool>::failure(failed + notBackedUp);
    try {
        const QString table = db->tableDef(tableIndex).name;
        db->deleteField(table, name);
        // The empty new name stands for a deleted field, as it does in applyFieldEdit.
        if (const QString kept = followFieldChange(*db, table, name, {}); !kept.isEmpty())
            prompt.inform(titles::Notice, kept);
    } catch (const engine::Error& e) {
        return Result<bool>::failure(failed + e.message());
    }
    // Reached only without an engine error, so after a failure the row is still there to try
    // again.
    grid.removeItem(row);
    return true;
}

} // namespace morvane
