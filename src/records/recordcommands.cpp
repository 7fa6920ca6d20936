#include "records/recordcommands.h"

#include "checks/checks.h"
#include "checks/entrychecks.h"
#include "common/cellvalue.h"
#include "common/prompt.h"
#include "engine/engine.h"
#include "engine/recordchanges.h"
#include "engine/valuerules.h"
#include "files/linkedfiles.h"
#include "files/recordfiles.h"
#include "records/inputform.h"
#include "records/tableview.h"

#include <QMap>
#include <optional>

namespace morvane {

namespace {

using engine::Value;

const QString AddFailed = QStringLiteral("添加记录失败。");

engine::FieldDef fieldDef(const FieldInfo& f) {
    return {f.name, f.type, f.size};
}

// A value as the field stores it, typed for the view's document; text
// bytes are kept in scratch.
CellValue storedCell(const FieldInfo& f, const Value& typed, std::string& scratch) {
    return engine::cellOf(engine::storedValue(fieldDef(f), typed), f.type, scratch);
}

// Runs the statements in one transaction: committed when they all ran,
// rolled back when one raised, whose error is raised again. A failed commit
// has rolled back by itself.
template <class Work> void inTransaction(engine::Database& db, Work&& work) {
    db.beginTrans();
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    db.commitTrans();
}

RecordFormRequest formRequest(const TableView& view, bool modify) {
    RecordFormRequest r;
    r.modify = modify;
    r.caption = modify ? QStringLiteral("修改现有记录") : QStringLiteral("添加新的记录");
    r.confirmCaption = modify ? QStringLiteral("修改[&M]") : QStringLiteral("添加[&A]");
    r.fields = view.fields;
    r.linkedFolder = view.linkedFolder;
    r.table = view.table;
    return r;
}

bool inUse(const engine::Error& e, Prompt& prompt) {
    if (e.kind() != engine::Error::InUse)
        return false;
    prompt.inform(titles::Notice, e.message());
    return true;
}

QStringList fileFieldNames(const TableView& view) {
    QStringList names;
    for (const FieldInfo& f : view.fields)
        if (f.isFileField())
            names << f.name;
    return names;
}

// The record a grid row shows. Rows filled from the table or added here know
// their stored row, and the commands act on that one record; a row that does
// not (its table hides the stored rows) is found by its key, which must then
// be the record's alone.
struct PickedRecord {
    QString field; // the key field's name
    QString key;   // the identifier: the key's text, trimmed
    qint64 storedRow = -1;
    qint64 sharing = 1; // stored records with this key, this one included
    bool byRow() const { return storedRow >= 0; }
    // Its files are its own: another record with its key would lose them.
    bool ownsFiles() const { return !key.isEmpty() && sharing <= 1; }
};

bool hasLinkedFiles(const TableView& view) {
    return !view.linkedFolder.isEmpty() && !fileFieldNames(view).isEmpty();
}

// The records with its key are counted (a scan of the table when the key has
// no index) when the count is needed: for what the user is told, for its
// files, or to find it by its key. Raises what the engine raised.
PickedRecord pick(const TableView& view, int row, bool tell = true) {
    PickedRecord r;
    r.field = view.grid.textMatrix(0, 1);
    r.key = view.shownValue(row, 0).trimmed();
    r.storedRow = view.storedRow(row);
    if (!r.key.isEmpty() && (tell || !r.byRow() || hasLinkedFiles(view)))
        r.sharing = view.database()->countWhere(view.table, view.fields[0].name, r.key);
    return r;
}

// Why the picked record cannot be told apart from the others with its key,
// or empty when it can.
QString ambiguity(const PickedRecord& r) {
    if (r.byRow() || r.sharing <= 1)
        return {};
    return QStringLiteral("%1 = %2 由 %3 条记录共用，这个数据表不能只改其中的一条。")
        .arg(r.field, r.key)
        .arg(r.sharing);
}

// What the user is told of a record whose key is not its own; empty when it is.
QString sharingNote(const PickedRecord& r, const QString& action) {
    if (r.key.isEmpty())
        return QStringLiteral("这条记录的 %1 为空，只%2选中的这一条。").arg(r.field, action);
    if (r.sharing > 1)
        return QStringLiteral("%1 = %2 由 %3 条记录共用，只%4选中的这一条。")
            .arg(r.field, r.key)
            .arg(r.sharing)
            .arg(action);
    return {};
}

// Files that could not be put back are named, so the user can find them.
QString withLost(QString message, const QStringList& lost) {
    if (!lost.isEmpty())
        message +=
            QStringLiteral("\n以下关联文件没能放回原处：%1").arg(lost.join(QStringLiteral("、")));
    return message;
}

// Why a record was not deleted: the message for the user (empty when the
// user cancelled nothing and was told already) and whether another program
// holds the database, so that the rows after it would fail the same way.
struct DeleteFailure {
    QString message;
    bool held = false;
};

// Deletes the picked record, its files (when they are its own) first moved
// aside; when the record cannot be deleted they are put back. On failure,
// *failure says why, naming the record; the caller tells the user.
RecordCommandResult deletePicked(TableView& view, const PickedRecord& r, DeleteFailure* failure) {
    RecordFileMoves moves;
    if (r.ownsFiles()) {
        const QString refused = moves.setAside(view.linkedFolder, r.key, fileFieldNames(view));
        if (!refused.isEmpty()) {
            failure->message = refused;
            return RecordCommandResult::Failed;
        }
    }
    engine::Database& db = *view.database();
    try {
        inTransaction(db, [&] {
            if (r.byRow())
                db.deleteRow(view.table, r.storedRow);
            else
                db.deleteWhere(view.table, view.fields[0].name, r.key);
        });
    } catch (const engine::Error& e) {
        const QStringList lost = moves.undo();
        failure->held = lost.isEmpty() && e.kind() == engine::Error::InUse;
        failure->message =
            failure->held
                ? e.message()
                : withLost(
                      QStringLiteral("记录 %1 = %2 没有删除：%3").arg(r.field, r.key, e.message()),
                      lost);
        return RecordCommandResult::Failed;
    }
    return RecordCommandResult::Done;
}

} // namespace

namespace {

// Reads a record again into the view's document and grid by its stored
// row, as another program left it. Nothing changes when it cannot be read.
void rereadRecord(TableView& view, int row, qint64 storedRow) {
    try {
        const std::unique_ptr<engine::Recordset> rs = view.database()->openRecordset(view.table);
        for (; !rs->eof(); rs->moveNext()) {
            if (rs->rowId() != storedRow)
                continue;
            for (int i = 0; i < view.document().columnCount() && i < rs->fields().size(); ++i)
                view.setStoredCell(row, i, rs->cell(i));
            return;
        }
    } catch (const engine::Error&) {
        // The refusal was told; the row keeps the values read before.
    }
}

} // namespace

QStringList rowTexts(const TableView& view, int row) {
    QStringList texts;
    for (int i = 0; i < view.fields.size(); ++i)
        texts << view.shownValue(row, i);
    return texts;
}

RecordCommandResult addRecord(TableView& view, const RecordForm& form, Prompt& prompt) {
    Grid& grid = view.grid;
    if (!view.database() || view.fields.isEmpty())
        return RecordCommandResult::Cancelled;
    if (grid.rows() > 5)
        grid.setTopRow(grid.rows() - 4);
    RecordFormRequest request = formRequest(view, false);
    request.texts = QStringList(view.fields.size(), QString());
    const int n = int(view.fields.size());
    // A refused record comes back in the form with everything typed, until
    // it is stored or the user gives up.
    bool refused = false;
    for (;; refused = true) {
        const std::optional<QStringList> texts = form(request);
        if (!texts || texts->size() != n)
            return refused ? RecordCommandResult::Failed : RecordCommandResult::Cancelled;
        request.texts = *texts;
        if (const auto refusal = refusedBox(view.fields, *texts, FormUse::Add)) {
            prompt.inform(titles::Notice, refusal->message);
            continue;
        }
        const auto confirmed = checkEntry(*view.database(), view.table, view.fields, *texts,
                                          FormUse::Add, {}, *request.confirmedRules, prompt);
        if (!confirmed)
            continue;
        QList<Value> values;
        std::vector<std::string> scratch(static_cast<std::size_t>(n));
        std::vector<CellValue> cells;
        qint64 storedRow = -1;
        try {
            for (int i = 0; i < n; ++i) {
                values << boxValue(view.fields[i].type, (*texts)[i], FormUse::Add);
                cells.push_back(storedCell(view.fields[i], values.back(), scratch[std::size_t(i)]));
            }
            engine::Database& db = *view.database();
            inTransaction(db, [&] {
                db.insertRow(view.table, values);
                storedRow = db.lastInsertedRow();
                recordConfirmations(db, view.table, (*texts)[0], *confirmed);
            });
        } catch (const engine::Error& e) {
            if (!inUse(e, prompt))
                prompt.inform(titles::Notice, AddFailed + u'\n' + e.message());
            continue;
        }
        view.addRecord(cells, storedRow);
        return RecordCommandResult::Done;
    }
}

namespace {

// The record that a command on a row works on, in picked; the command's
// outcome instead when it cannot go on (no key: cancelled; the record
// unreadable or not told apart from others: failed, the prompt told why).
std::optional<RecordCommandResult> pickPressed(TableView& view, int row, Prompt& prompt,
                                               PickedRecord& picked) {
    try {
        picked = pick(view, row);
    } catch (const engine::Error& e) {
        prompt.inform(titles::Notice, e.message());
        return RecordCommandResult::Failed;
    }
    if (picked.key.isEmpty() && !picked.byRow())
        return RecordCommandResult::Cancelled;
    if (const QString refused = ambiguity(picked); !refused.isEmpty()) {
        prompt.inform(titles::Notice, refused);
        return RecordCommandResult::Failed;
    }
    return std::nullopt;
}

} // namespace

RecordCommandResult modifyRecord(TableView& view, const RecordForm& form, Prompt& prompt) {
    Grid& grid = view.grid;
    const int row = view.pressedRow;
    if (!view.database() || view.fields.isEmpty() || row < 1 || row >= grid.rows())
        return RecordCommandResult::Cancelled;
    grid.setRow(row);
    grid.setCol(1);
    PickedRecord picked;
    if (const std::optional<RecordCommandResult> stop = pickPressed(view, row, prompt, picked))
        return *stop;
    if (const QString note = sharingNote(picked, QStringLiteral("修改")); !note.isEmpty())
        prompt.inform(titles::Notice, note);
    const int n = int(view.fields.size());
    RecordFormRequest request = formRequest(view, true);
    const QStringList shown = rowTexts(view, row);
    request.texts = shown;
    const QString failure = QStringLiteral("修改记录错误，有%1个字段修改失败。");
    // As when adding, a refused change comes back in the form as typed.
    bool refused = false;
    for (;; refused = true) {
        const std::optional<QStringList> texts = form(request);
        if (!texts || texts->size() != n)
            return refused ? RecordCommandResult::Failed : RecordCommandResult::Cancelled;
        request.texts = *texts;
        if (const auto refusal = refusedBox(view.fields, *texts, FormUse::Modify, shown)) {
            prompt.inform(titles::Notice, refusal->message);
            continue;
        }
        const auto confirmed = checkEntry(*view.database(), view.table, view.fields, *texts,
                                          FormUse::Modify, shown, *request.confirmedRules, prompt);
        if (!confirmed)
            continue;
        // A box left as the grid showed it is not written: the grid's text of
        // a number or a binary value need not give back the stored value
        // exactly. The key is written last, so every statement before it
        // finds the record when it is found by its key.
        QList<int> changed;
        for (int i = n - 1; i >= 0; --i)
            if ((*texts)[i] != shown[i])
                changed << i;
        if (changed.isEmpty())
            return RecordCommandResult::Done;
        engine::Database& db = *view.database();
        std::vector<std::string> scratch(static_cast<std::size_t>(n));
        std::vector<std::optional<CellValue>> cells(static_cast<std::size_t>(n));
        int failed = 0;
        QString reason;
        QString changedElsewhere;
        try {
            db.beginTrans();
        } catch (const engine::Error& e) {
            if (!inUse(e, prompt))
                prompt.inform(titles::Notice, failure.arg(changed.size()) + u'\n' + e.message());
            continue;
        }
        for (const int i : changed) {
            try {
                const Value v = boxValue(view.fields[i].type, (*texts)[i], FormUse::Modify);
                cells[std::size_t(i)] = storedCell(view.fields[i], v, scratch[std::size_t(i)]);
                // A statement that finds no record has not written the field.
                // By its stored row, only while the field holds what was
                // read: another program's change since is not overwritten.
                const std::optional<CellValue> read = view.storedCell(row, i + 1);
                const qint64 written =
                    !picked.byRow() ? db.updateField(view.table, view.fields[i].name, v,
                                                     view.fields[0].name, picked.key)
                    : read
                        ? engine::updateFieldAsRead(db, view.table, view.fields[i].name, v,
                                                    picked.storedRow, engine::valueOf(*read))
                        : db.updateFieldOfRow(view.table, view.fields[i].name, v, picked.storedRow);
                if (written < 1) {
                    ++failed;
                    if (reason.isEmpty())
                        reason = QStringLiteral("找不到 %1 = %2 的记录。")
                                     .arg(view.fields[0].name, picked.key);
                }
            } catch (const engine::ChangedElsewhere& e) {
                changedElsewhere = e.message();
                break;
            } catch (const engine::Error& e) {
                ++failed;
                if (reason.isEmpty())
                    reason = QStringLiteral("%1：%2").arg(view.fields[i].name, e.message());
            }
        }
        if (!changedElsewhere.isEmpty()) {
            // Nothing is kept, and the record shows what it holds now.
            db.rollback();
            prompt.inform(titles::Notice, changedElsewhere);
            rereadRecord(view, row, picked.storedRow);
            return RecordCommandResult::Failed;
        }
        if (failed > 0) {
            // Half a change would leave the record and the grid disagreeing:
            // nothing is kept.
            db.rollback();
            prompt.inform(titles::Notice, failure.arg(failed) + u'\n' + reason);
            continue;
        }
        try {
            recordConfirmations(db, view.table, (*texts)[0], *confirmed);
        } catch (const engine::Error& e) {
            db.rollback();
            prompt.inform(titles::Notice, failure.arg(changed.size()) + u'\n' + e.message());
            continue;
        }
        // The files follow the new key before the record is committed, so
        // that either both change or neither: a failed commit puts them back.
        // Other records with the old key keep theirs, and get copies.
        const QString newKey = cells[0] ? cellQText(*cells[0]) : shown[0];
        RecordFileMoves moves;
        if (!picked.key.isEmpty()) {
            const QString taken = moves.rekey(view.linkedFolder, picked.key, newKey.trimmed(),
                                              fileFieldNames(view), !picked.ownsFiles());
            if (!taken.isEmpty()) {
                db.rollback();
                prompt.inform(titles::Notice, taken);
                continue;
            }
        }
        try {
            db.commitTrans();
        } catch (const engine::Error& e) {
            const QStringList lost = moves.undo();
            if (lost.isEmpty() && inUse(e, prompt))
                continue;
            prompt.inform(titles::Notice,
                          withLost(failure.arg(changed.size()) + u'\n' + e.message(), lost));
            continue;
        }
        for (int i = 0; i < n; ++i)
            if (const std::optional<CellValue>& cell = cells[std::size_t(i)])
                view.setStoredCell(row, i, *cell);
        return RecordCommandResult::Done;
    }
}

RecordCommandResult deleteRecord(TableView& view, Prompt& prompt) {
    Grid& grid = view.grid;
    const int row = view.pressedRow;
    if (!view.database() || view.fields.isEmpty() || row < 1 || row >= grid.rows())
        return RecordCommandResult::Cancelled;
    PickedRecord picked;
    if (const std::optional<RecordCommandResult> stop = pickPressed(view, row, prompt, picked))
        return *stop;
    QString question =
        QStringLiteral("确实要删除 %1 = %2 的记录吗？").arg(picked.field, picked.key);
    if (const QString note = sharingNote(picked, QStringLiteral("删除")); !note.isEmpty())
        question += u'\n' + note;
    if (picked.ownsFiles()) {
        const qsizetype files =
            recordFiles(view.linkedFolder, picked.key, fileFieldNames(view)).size();
        if (files > 0)
            question +=
                QStringLiteral("\n这条记录的 %1 个关联文件将一同移入“已删除”文件夹。").arg(files);
    } else if (!picked.key.isEmpty()) {
        question += QStringLiteral("\n关联文件留给其余的记录。");
    }
    if (!prompt.ask(titles::Warning, question))
        return RecordCommandResult::Cancelled;
    if (DeleteFailure failure; deletePicked(view, picked, &failure) != RecordCommandResult::Done) {
        prompt.inform(titles::Notice, failure.message);
        return RecordCommandResult::Failed;
    }
    view.removeRecordRow(row);
    return RecordCommandResult::Done;
}

int deleteSelectedRecords(TableView& view, Prompt& prompt) {
    Grid& grid = view.grid;
    if (!view.database() || view.fields.isEmpty() || grid.row() == grid.rowSel())
        return -1;
    const int r1 = std::min(grid.row(), grid.rowSel());
    const int r2 = std::max(grid.row(), grid.rowSel());
    QString question =
        QStringLiteral("确实要删除第%1行到%2行,共%3条记录吗？").arg(r1).arg(r2).arg(r2 - r1 + 1);
    // The files that go: those of every key whose records all go.
    if (hasLinkedFiles(view)) {
        try {
            QMap<QString, int> selected;
            for (int r = r1; r <= r2 && r < grid.rows(); ++r)
                if (const QString key = view.shownValue(r, 0).trimmed(); !key.isEmpty())
                    ++selected[key];
            const QStringList listing = matchingFiles(view.linkedFolder, QStringLiteral("*.*"));
            qsizetype files = 0;
            for (auto it = selected.cbegin(); it != selected.cend(); ++it)
                if (view.database()->countWhere(view.table, view.fields[0].name, it.key()) <=
                    it.value())
                    files += recordFiles(listing, it.key(), fileFieldNames(view)).size();
            if (files > 0)
                question += QStringLiteral("\n这些记录的 %1 个关联文件将一同移入“已删除”文件夹。")
                                .arg(files);
        } catch (const engine::Error& e) {
            prompt.inform(titles::Notice, e.message());
            return 0;
        }
    }
    if (!prompt.ask(titles::Warning, question))
        return 0;
    int deleted = 0;
    int kept = 0; // records of the selection that stay, and the first reason
    QString firstReason;
    int position = r1;
    for (int k = 0; k < r2 - r1 + 1 && position < grid.rows(); ++k) {
        // Counted now: once the others with its key are gone, the files are
        // this record's alone and go with it.
        PickedRecord picked;
        try {
            picked = pick(view, position, false);
        } catch (const engine::Error& e) {
            prompt.inform(titles::Notice, e.message());
            break;
        }
        QString reason = ambiguity(picked);
        if (picked.key.isEmpty() && !picked.byRow())
            reason = QStringLiteral("第%1行的记录没有关键字段值，找不到它。").arg(position);
        DeleteFailure failure;
        if (reason.isEmpty() && deletePicked(view, picked, &failure) != RecordCommandResult::Done) {
            // Another program holds the database: the remaining rows would
            // fail the same way.
            if (failure.held) {
                prompt.inform(titles::Notice, failure.message);
                return deleted;
            }
            reason = failure.message;
        }
        if (!reason.isEmpty()) {
            if (kept++ == 0)
                firstReason = reason;
            ++position;
            continue;
        }
        // The rows below move up: the position stays.
        view.removeRecordRow(position);
        ++deleted;
    }
    if (kept > 0)
        prompt.inform(
            titles::Notice,
            QStringLiteral("有 %1 条选中的记录没有删除。\n%2").arg(kept).arg(firstReason));
    return deleted;
}

} // namespace morvane
