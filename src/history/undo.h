#pragma once

#include "engine/engine.h"

#include <QString>
#include <optional>

namespace morvane {

// The program's last change to a table, as undo sees it.
struct LastChange {
    qint64 change = 0;
    QString description; // for the question: "删除 关键字 5 的记录"...
    bool undoable = false;
    QString refusal; // why it cannot be undone, when it cannot
};

// The last change this program made to the table's records (an add, a
// modify, a delete, or an undo, which is a change too), or nothing when the
// history holds none. Raises engine::Error when the history cannot be read.
std::optional<LastChange> lastChange(engine::Database& db, const QString& table);

struct UndoOutcome {
    bool done = false;
    QString message; // what was undone, or why nothing was
};

// Undoes the table's last change in one transaction, recorded in the history
// as an undo of it: an added record goes (its linked files into "已删除"), a
// changed field gets its old value, a deleted record comes back at its stored
// row with its linked files from "已删除". Undoing an undo makes the change
// again. When any part cannot be undone (the records were changed behind the
// program's back, a file name is taken) nothing is changed.
UndoOutcome undoLastChange(engine::Database& db, const QString& table);

} // namespace morvane
