/*
 * Finds the last change recorded for a table and reverses it entry by entry. readLastChange()
 * gathers the entries, lastChange() describes them and decides whether they can be undone, and
 * undoLastChange() applies the opposite of each inside one transaction. Linked files lie outside
 * that transaction, so their moves are tracked separately and taken back by hand when a step
 * fails.
 */
#include "history/undo.h"

#include "common/cellvalue.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/recordchanges.h"
#include "files/recordfiles.h"
#include "history/history.h"

#include <QDir>
#include <algorithm>

namespace morvane {

using engine::HistoryEntry;
using engine::Value;
namespace action = engine::action;

namespace {

// A change of the user's records, one by one; an import's records go back
// with a backup, as a whole.
bool isRecordChange(const HistoryEntry& e) {
    return (e.action == action::Add || e.action == action::Modify || e.action == action::Delete) &&
           e.cause != u"import";
}

// The entries that share one change number, in the order they were read; no entries means that no
// change was found.
struct Change {
    qint64 id = 0;
    QList<HistoryEntry> entries;
};

// The entries of the table's last change; backups and the note of where the
// history began are not changes.
Change readLastChange(engine::Database& db, const QString& table) {
    // Keeps only the group read last, so it relies on readHistory() delivering older entries
    // first. With change numbers 4, 4, 5, 5 the first 5 clears the list, and the two entries of
    // change 5 remain.
    Change last;
    db.readHistory(
        [&](const HistoryEntry& e) {
            if (e.action == action::Backup || e.action == action::Start)
                return true;
            if (e.change != last.id) {
                last.id = e.change;
                last.entries.clear();
            }
            last.entries.append(e);
            return true;
        },
        table);
    return last;
}

// The key as trimmed text, used in messages and to find a record's linked files; a null key gives
// an empty text.
QString keyText(const Value& key, int type) {
    if (std::holds_alternative<std::monostate>(key))
        return {};
    std::string scratch;
    return cellQText(engine::cellOf(key, type, scratch)).trimmed();
}

} // namespace

std::optional<LastChange> lastChange(engine::Database& db, const QString& table) {
    const Change c = readLastChange(db, table);
    if (c.entries.isEmpty())
        return std::nullopt;
    LastChange last;
    last.change = c.id;
    const HistoryEntry& first = c.entries.first();
    // Text stands in when the table is not found or has no fields, so the change can still be
    // described.
    int type = engine::Text;
    const int position = db.tableDefPosition(table);
    if (position >= 0) {
        const auto fields = db.tableSummary(position).fields;
        if (!fields.isEmpty())
            type = fields[0].type;
    }
    last.description =
        QStringLiteral("%1（%2 条，第一条：关键字 %3%4）")
            .arg(actionText(first))
            .arg(c.entries.size())
            .arg(keyText(first.key, type),
                 first.field.isEmpty() ? QString() : QStringLiteral("，字段 ") + first.field);
    // One entry of another kind, or one made by an import, makes the whole change refusable: it is
    // undone completely or not at all.
    last.undoable = std::all_of(c.entries.begin(), c.entries.end(), isRecordChange);
    if (!last.undoable)
        last.refusal =
            QStringLiteral("数据表 %1 最后一次修改是“%2”，不能撤销；需要时可以从备份恢复。")
                .arg(table, actionText(first));
    return last;
}

UndoOutcome undoLastChange(engine::Database& db, const QString& table) {
    UndoOutcome out;
    const std::optional<LastChange> last = lastChange(db, table);
    if (!last) {
        out.message =
            QStringLiteral("修改历史中没有本程序对数据表 %1 的修改，没有可以撤销的。").arg(table);
        return out;
    }
    if (!last->undoable) {
        out.message = last->refusal;
        return out;
    }
    // Read again because LastChange carries only the description, not the entries.
    const Change c = readLastChange(db, table);
    const engine::TableDef def = db.tableDef(table);
    const QList<FieldInfo> infos =
        fieldsWithAttributes(db, def.name, def.fields, int(def.fields.size()));
    QStringList fileFields;
    for (const FieldInfo& f : infos)
        if (f.isFileField())
            fileFields << f.name;
    // An empty folder switches off every file move below: the table has no file fields, or no
    // existing folder is linked to it.
    QString folder;
    if (!fileFields.isEmpty()) {
        folder = linkedFileFolder(db.sidePath(), def.name).valueOr({});
        if (!folder.isEmpty() && !QDir(folder).exists())
            folder.clear();
        if (!folder.isEmpty())
            folder += u'/';
    }
    const int keyType = def.fields.isEmpty() ? int(engine::Text) : def.fields[0].type;
    const auto failed = [&](const QString& why) {
        out.message = QStringLiteral("不能撤销对数据表 %1 的修改：%2").arg(def.name, why);
        return out;
    };

    // Declared outside the try block so that the catch can still reach the moves already made.
    RecordFileMoves moves;
    db.beginTrans();
    try {
        // Stays alive to the end of the try block, across all the edits and the commit. For change
        // 12 the cause reads "undo 12".
        const engine::ChangeCause cause(db, QStringLiteral("undo %1").arg(c.id));
        // Backwards, because later entries build on earlier ones: if one change set a field from 1
        // to 2 and then to 3, the step back to 2 must come first, or the check of the current
        // value would fail.
        for (auto it = c.entries.crbegin(); it != c.entries.crend(); ++it) {
            const HistoryEntry& e = *it;
            qint64 n = 0;
            QString fileProblem;
            if (e.action == action::Add) {
                n = db.deleteRow(def.name, e.row);
                if (!folder.isEmpty())
                    fileProblem = moves.setAside(folder, keyText(e.key, keyType), fileFields);
            } else if (e.action == action::Delete) {
                const engine::RecordValues record = engine::decodeRecord(e.oldValue);
                // Values go in the table's present field order, matched by name without regard to
                // case; a field the stored record lacks keeps a default Value.
                QList<Value> values;
                for (const auto& f : def.fields) {
                    Value v;
                    for (const auto& [name, value] : record)
                        if (name.compare(f.name, Qt::CaseInsensitive) == 0)
                            v = value;
                    values << v;
                }
                n = db.insertRowAt(def.name, values, e.row);
                if (!folder.isEmpty())
                    fileProblem = moves.bringBack(folder, keyText(e.key, keyType), fileFields);
            } else {
                // Only while the field holds what this change left in it:
                // another program's later change is not undone unseen.
                int type = engine::Text;
                for (const engine::FieldDef& f : def.fields)
                    if (f.name.compare(e.field, Qt::CaseInsensitive) == 0)
                        type = f.type;
                std::string scratch;
                n = engine::updateFieldAsRead(
                    db, def.name, e.field, e.oldValue, e.row,
                    engine::valueOf(engine::cellOf(e.newValue, type, scratch)));
                // Linked files are found by the key text, so only a change of the first field
                // moves them, from the new key back to the old one.
                const bool keyField = !def.fields.isEmpty() &&
                                      def.fields[0].name.compare(e.field, Qt::CaseInsensitive) == 0;
                if (keyField && !folder.isEmpty())
                    fileProblem = moves.rekey(folder, keyText(e.newValue, keyType),
                                              keyText(e.oldValue, keyType), fileFields, false);
            }
            // Exactly one row must have been affected. Files may have been moved by now, so a miss
            // has to throw to reach the cleanup in the catch.
            if (n != 1)
                throw engine::Error(engine::Error::NoCurrentRecord,
                                    QStringLiteral("第 %1 行的记录已经不是那次修改后的样子"
                                                   "（在本程序之外被改动过）。")
                                        .arg(e.row));
            if (!fileProblem.isEmpty())
                throw engine::Error(engine::Error::Io, fileProblem);
        }
        db.commitTrans();
    } catch (const engine::Error& e) {
        // The database and the files are put back separately, since rollback() knows nothing of
        // moved files.
        db.rollback();
        moves.undo();
        return failed(e.message());
    }
    out.done = true;
    out.message = QStringLiteral("已撤销对数据表 %1 的修改：%2。").arg(def.name, last->description);
    return out;
}

} // namespace morvane
