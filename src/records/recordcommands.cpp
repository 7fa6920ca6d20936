#include "records/recordcommands.h"

#include "common/cellvalue.h"
#include "common/prompt.h"
#include "engine/engine.h"
#include "engine/valuerules.h"
#include "records/browser.h"
#include "records/inputform.h"

namespace morvane {

namespace {

using engine::Value;

const QString AddFailed = QStringLiteral("添加记录失败。");

engine::FieldDef fieldDef(const FieldInfo& f) {
    return {f.name, f.type, f.size};
}

// A value as the field stores it, typed for the browser's document; text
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

RecordFormRequest formRequest(const RecordBrowser& b, bool modify) {
    RecordFormRequest r;
    r.modify = modify;
    r.caption = modify ? QStringLiteral("修改现有记录") : QStringLiteral("添加新的记录");
    r.confirmCaption = modify ? QStringLiteral("修改[&M]") : QStringLiteral("添加[&A]");
    r.fields = b.fields;
    r.linkedFolder = b.linkedFolder;
    return r;
}

bool inUse(const engine::Error& e, Prompt& prompt) {
    if (e.kind() != engine::Error::InUse)
        return false;
    prompt.inform(titles::Notice, e.message());
    return true;
}

// Deletes the records whose field holds the key. Raises what the engine raised.
void deleteKey(RecordBrowser& b, const QString& field, const QString& key) {
    engine::Database& db = *b.database();
    inTransaction(db, [&] { db.deleteWhere(b.table, field, key); });
}

} // namespace

QStringList rowTexts(const RecordBrowser& b, int row) {
    QStringList texts;
    for (int i = 0; i < b.fields.size(); ++i)
        texts << b.grid.textMatrix(row, i + 1);
    return texts;
}

RecordCommandResult addRecord(RecordBrowser& b, const RecordForm& form, Prompt& prompt) {
    Grid& grid = b.grid;
    if (!b.database() || b.fields.isEmpty())
        return RecordCommandResult::Cancelled;
    if (grid.rows() > 5)
        grid.setTopRow(grid.rows() - 4);
    RecordFormRequest request = formRequest(b, false);
    request.texts = QStringList(b.fields.size(), QString());
    const int n = int(b.fields.size());
    // A refused record comes back in the form with everything typed, until
    // it is stored or the user gives up.
    bool refused = false;
    for (;; refused = true) {
        const std::optional<QStringList> texts = form(request);
        if (!texts || texts->size() != n)
            return refused ? RecordCommandResult::Failed : RecordCommandResult::Cancelled;
        request.texts = *texts;
        if (const auto refusal = refusedBox(b.fields, *texts, FormUse::Add)) {
            prompt.inform(titles::Notice, refusal->message);
            continue;
        }
        QList<Value> values;
        std::vector<std::string> scratch(static_cast<std::size_t>(n));
        std::vector<CellValue> cells;
        try {
            for (int i = 0; i < n; ++i) {
                values << boxValue(b.fields[i].type, (*texts)[i], FormUse::Add);
                cells.push_back(storedCell(b.fields[i], values.back(), scratch[std::size_t(i)]));
            }
            engine::Database& db = *b.database();
            inTransaction(db, [&] { db.insertRow(b.table, values); });
        } catch (const engine::Error& e) {
            if (!inUse(e, prompt))
                prompt.inform(titles::Notice, AddFailed + u'\n' + e.message());
            continue;
        }
        b.appendRecordRow(b.document.appendRow(cells));
        return RecordCommandResult::Done;
    }
}

RecordCommandResult modifyRecord(RecordBrowser& b, const RecordForm& form, Prompt& prompt) {
    Grid& grid = b.grid;
    const int row = b.pressedRow;
    if (!b.database() || b.fields.isEmpty() || row < 1 || row >= grid.rows())
        return RecordCommandResult::Cancelled;
    grid.setRow(row);
    grid.setCol(1);
    const QString key = grid.textMatrix(row, 1).trimmed();
    if (key.isEmpty())
        return RecordCommandResult::Cancelled;
    const int n = int(b.fields.size());
    RecordFormRequest request = formRequest(b, true);
    const QStringList shown = rowTexts(b, row);
    request.texts = shown;
    // As when adding, a refused change comes back in the form as typed.
    bool refused = false;
    for (;; refused = true) {
        const std::optional<QStringList> texts = form(request);
        if (!texts || texts->size() != n)
            return refused ? RecordCommandResult::Failed : RecordCommandResult::Cancelled;
        request.texts = *texts;
        if (const auto refusal = refusedBox(b.fields, *texts, FormUse::Modify, shown)) {
            prompt.inform(titles::Notice, refusal->message);
            continue;
        }
        // A box left as the grid showed it is not written: the grid's text of
        // a number or a binary value need not give back the stored value
        // exactly. The key is written last, so every statement before it
        // finds the record.
        QList<int> changed;
        for (int i = n - 1; i >= 0; --i)
            if ((*texts)[i] != shown[i])
                changed << i;
        if (changed.isEmpty())
            return RecordCommandResult::Done;
        const QString failure = QStringLiteral("修改记录错误，有%1个字段修改失败。");
        engine::Database& db = *b.database();
        std::vector<std::string> scratch(static_cast<std::size_t>(n));
        std::vector<std::optional<CellValue>> cells(static_cast<std::size_t>(n));
        int failed = 0;
        QString reason;
        try {
            db.beginTrans();
        } catch (const engine::Error& e) {
            if (!inUse(e, prompt))
                prompt.inform(titles::Notice, failure.arg(changed.size()) + u'\n' + e.message());
            continue;
        }
        for (const int i : changed) {
            try {
                const Value v = boxValue(b.fields[i].type, (*texts)[i], FormUse::Modify);
                cells[std::size_t(i)] = storedCell(b.fields[i], v, scratch[std::size_t(i)]);
                // A statement that finds no record has not written the field.
                if (db.updateField(b.table, b.fields[i].name, v, b.fields[0].name, key) < 1) {
                    ++failed;
                    if (reason.isEmpty())
                        reason =
                            QStringLiteral("找不到 %1 = %2 的记录。").arg(b.fields[0].name, key);
                }
            } catch (const engine::Error& e) {
                ++failed;
                if (reason.isEmpty())
                    reason = QStringLiteral("%1：%2").arg(b.fields[i].name, e.message());
            }
        }
        if (failed == 0) {
            try {
                db.commitTrans();
            } catch (const engine::Error& e) {
                if (inUse(e, prompt))
                    continue;
                failed = int(changed.size());
                reason = e.message();
            }
        } else {
            db.rollback();
        }
        if (failed > 0) {
            // Half a change would leave the record and the grid disagreeing:
            // nothing is kept.
            prompt.inform(titles::Notice, failure.arg(failed) + u'\n' + reason);
            continue;
        }
        const int record = grid.rowRecord(row);
        for (int i = 0; i < n; ++i) {
            const std::optional<CellValue>& cell = cells[std::size_t(i)];
            if (!cell)
                continue;
            b.document.setCell(record, i, *cell);
            grid.setTextMatrix(row, i + 1, cellQText(*cell));
        }
        return RecordCommandResult::Done;
    }
}

RecordCommandResult deleteRecord(RecordBrowser& b, Prompt& prompt) {
    Grid& grid = b.grid;
    const int row = b.pressedRow;
    if (!b.database() || row < 1 || row >= grid.rows())
        return RecordCommandResult::Cancelled;
    const QString field = grid.textMatrix(0, 1);
    const QString key = grid.textMatrix(row, 1).trimmed();
    if (key.isEmpty())
        return RecordCommandResult::Cancelled;
    if (!prompt.ask(titles::Warning,
                    QStringLiteral("确实要删除 %1 = %2 的记录吗？").arg(field, key)))
        return RecordCommandResult::Cancelled;
    try {
        deleteKey(b, field, key);
    } catch (const engine::Error& e) {
        // Only another program holding the database is worth a word: the row
        // stays either way.
        inUse(e, prompt);
        return RecordCommandResult::Failed;
    }
    grid.removeItem(row);
    return RecordCommandResult::Done;
}

int deleteSelectedRecords(RecordBrowser& b, Prompt& prompt) {
    Grid& grid = b.grid;
    if (!b.database() || grid.row() == grid.rowSel())
        return -1;
    const int r1 = std::min(grid.row(), grid.rowSel());
    const int r2 = std::max(grid.row(), grid.rowSel());
    if (!prompt.ask(titles::Warning, QStringLiteral("确实要删除第%1行到%2行,共%3条记录吗？")
                                         .arg(r1)
                                         .arg(r2)
                                         .arg(r2 - r1 + 1)))
        return 0;
    const QString field = grid.textMatrix(0, 1);
    int deleted = 0;
    int position = r1;
    for (int k = 0; k < r2 - r1 + 1 && position < grid.rows(); ++k) {
        const QString key = grid.textMatrix(position, 1).trimmed();
        if (key.isEmpty()) {
            ++position;
            continue;
        }
        try {
            deleteKey(b, field, key);
        } catch (const engine::Error& e) {
            // Another program holds the database: the remaining rows would
            // fail the same way.
            if (inUse(e, prompt))
                break;
            ++position;
            continue;
        }
        // The rows below move up: the position stays.
        grid.removeItem(position);
        ++deleted;
    }
    return deleted;
}

} // namespace morvane
