#pragma once

#include "db/fieldtypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace morvane {

class Prompt;
class TableView;

// What the record input form is asked to show for one add or modify.
struct RecordFormRequest {
    QString caption;        // "添加新的记录" or "修改现有记录"
    QString confirmCaption; // "添加[&A]" or "修改[&M]"
    bool modify = false;    // a change: the sheet is a little shorter
    QList<FieldInfo> fields;
    QStringList texts;    // the boxes' texts to start with, one per field
    QString linkedFolder; // the table's linked-file folder, for file fields
    QString table;        // whose checks the form applies
    // The confirmable rules the user confirmed in the form ("确认后仍然保存"),
    // filled by the form; the record command keeps them with the record.
    std::shared_ptr<QStringList> confirmedRules = std::make_shared<QStringList>();
};

// Shows the input form; returns the box texts when the user confirmed,
// nothing when the form was cancelled or closed.
using RecordForm = std::function<std::optional<QStringList>(const RecordFormRequest&)>;

enum class RecordCommandResult {
    Done,      // the table and the grid were changed
    Cancelled, // nothing to do (cancelled, a question answered No)
    Failed,    // the record was refused and the user, told why, gave up (a failed delete is silent)
};

// The record commands of the browser's pop-up menu. Each change runs in an
// engine transaction with bound values; the grid is then patched in place
// with the texts of the values as stored, so it shows what the table holds.
// A record that cannot be stored (an empty key, a box its field refuses, the
// table refusing it, another program holding the database) is never stored in
// part: the user is told which field and why, and the form comes back with
// everything typed, so nothing typed is lost.

// "添加 新记录": the form, then one new record appended to the grid.
RecordCommandResult addRecord(TableView& browser, const RecordForm& form, Prompt& prompt);

// Modify and delete act on the one record the pressed row shows, by its
// stored row (TableView::storedRow), never on every record with its key: imports keep
// records that share a key or have none. The user is told when the key is
// not the record's own. A table whose stored rows cannot be reached finds
// records by their key, and refuses one that shares it.
//
// A record's linked files follow its key. A new key renames them (or copies
// them, when other records keep the old key) before the record is
// committed: a name that is taken refuses the change, and a change that
// cannot be committed puts them back. A deleted record's files go into the
// linked-file folder's "已删除" folder (unless other records keep its key),
// and come back when the record cannot be deleted.

// "修改 当前记录": the form pre-filled from the pressed row, then every field
// whose box the user changed written, the key last. When any cannot be
// written (or the record is no longer there), nothing is changed
// (the record, its files and the grid row stay as they were) and the message
// names how many fields failed and the first reason.
RecordCommandResult modifyRecord(TableView& browser, const RecordForm& form, Prompt& prompt);

// "删除 当前记录": asks (saying how many linked files go with the record), then
// deletes the record of the pressed row.
RecordCommandResult deleteRecord(TableView& browser, Prompt& prompt);

// "删除 选定记录": asks, then deletes the record of every selected row; a row
// whose record cannot be deleted stays and the others go. Returns how many
// were deleted, or -1 when nothing was asked (a selection of one row).
int deleteSelectedRecords(TableView& browser, Prompt& prompt);

// The texts of a record's boxes as the form starts for a change: columns 1 to
// n of the grid row.
QStringList rowTexts(const TableView& browser, int row);

} // namespace morvane
