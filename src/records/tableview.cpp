/*
 * Ties a grid to the records of a table document: each grid row below the header refers to a
 * record by its number, and grid column c shows field c - 1. A fill starts with beginFill, which
 * sets up the header and empties the document, and goes on with fillSome until it returns true;
 * streamRecords can take the place of fillSome when no rows are wanted. The document may be shared
 * with other views, so the view's own changes are made under OwnChange, which silences its
 * listener callbacks, and it patches its grid itself. Changes made elsewhere arrive through those
 * callbacks.
 */
#include "records/tableview.h"

#include "common/cellvalue.h"
#include "common/prompt.h"
#include "common/units.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "records/opentables.h"

#include <QDir>
#include <chrono>
#include <cmath>

namespace morvane {

namespace {

int twips(double v) {
    // Rounds to the nearest twip instead of cutting off: 8.1 characters of 97 twips are 785.7,
    // which gives 786.
    return int(std::lround(v));
}

bool isNumericType(int type) {
    // Relies on the engine's numeric types lying side by side from Byte to Double; a type placed
    // between them would count as numeric here, for sorting and for statistics.
    return type >= engine::Byte && type <= engine::Double;
}

} // namespace

TableView::TableView(engine::Database* db, OpenTables* openTables)
    : openTables_(openTables), db_(db) {
    // The user widens a column by dragging its header's border.
    grid.setAllowUserResizing(true);
    grid.setNumberColumn(0);
    useDocument(std::make_shared<TableDocument>());
}

TableView::~TableView() {
    // The document can outlive this view when others share it, and it holds only a bare pointer to
    // its listener.
    document_->removeListener(this);
}

void TableView::useDocument(std::shared_ptr<TableDocument> document) {
    if (document_)
        document_->removeListener(this);
    document_ = std::move(document);
    document_->addListener(this);
    // The grid gets a bare pointer, so document_ must keep the document alive for as long as the
    // grid shows it.
    grid.setDocument(document_.get(), 1);
}

Result<> TableView::openTable(int tableIndex, Prompt& prompt) {
    if (!db_)
        return Result<>::failure(QStringLiteral("没有打开的数据库，不能打开数据表。"));
    QString name;
    try {
        name = db_->tableName(tableIndex);
        records = db_->openRecordset(name);
        fields = fieldsWithAttributes(*db_, records->name(), records->fields(),
                                      int(records->fields().size()));
    } catch (const engine::Error& e) {
        // Why, in the engine's words: a damaged table, a linked file missing.
        return Result<>::failure(QStringLiteral("不能打开数据表 %1：%2").arg(name, e.message()));
    }
    table = records->name();
    tablePosition = tableIndex;
    // Without an OpenTables the view keeps the private document it was constructed with, and
    // changes then reach no other window.
    if (openTables_)
        useDocument(openTables_->document(db_, table));
    int fileFields = 0;
    for (const FieldInfo& info : fields)
        if (info.isFileField())
            ++fileFields;
    linkedFolder.clear();
    if (fileFields > 0) {
        const Result<QString> folder = linkedFileFolder(db_->sidePath(), table);
        if (!folder) {
            // A missing folder does not stop the table from opening: the user is told,
            // linkedFolder stays empty and the result is still a success.
            prompt.inform(titles::Notice, folder.error());
        } else {
            linkedFolder = *folder + u'/';
            QDir().mkpath(linkedFolder);
        }
    }
    return {};
}

int TableView::showAllRecords(const TextMetrics& m) {
    beginFill(m);
    fillSome(-1);
    // The header is not counted, so an empty table gives 0 and a read error gives -1, even though
    // the rows read before the error stay in the grid.
    return readError_.isEmpty() ? grid.rows() - 1 : -1;
}

void TableView::beginFill(const TextMetrics& m) {
    grid.setVisible(false);
    const double w = m.charWidth;
    const double h = m.textHeight;
    readError_.clear();
    filled_ = false;
    forgetSortOrder();
    const int f = records ? int(records->fields().size()) : 0;

    grid.setRows(1);
    grid.setCols(f + 1);
    grid.setFixedRows(1);
    // The first field stays in place beside the number column only when another field is left to
    // scroll: two fields make three columns, two of them fixed.
    grid.setFixedCols(f + 1 >= 3 ? 2 : 1);
    grid.setRow(0);
    grid.setCol(0);
    grid.setText(QStringLiteral("序号"));
    grid.setRowHeight(0, twips(h * 1.7));
    grid.setColWidth(0, twips(w * 4.1));
    for (int c = 0; c <= f; ++c)
        grid.setColAlignment(c, Grid::Alignment::LeftTop);
    for (int i = 0; i < f; ++i) {
        const engine::FieldDef& fd = records->fields()[i];
        grid.setTextMatrix(0, i + 1, fd.name);
        int width;
        switch (fd.type) {
        case engine::Text:
            // With characters 100 twips wide, a field of size 10 gets 1010, one of size 4 would
            // get 410 but is raised to 8 mm (about 454), and one of size 20 gets 1200, whatever
            // its size beyond 10.
            width = fd.size <= 10 ? std::max(twips((fd.size + 0.1) * w), units::mmToTwips(8))
                                  : twips(12 * w);
            break;
        case engine::Date:
            // A date shown as yyyy-mm-dd has ten characters; the extra tenth keeps the last one
            // from touching the border.
            width = twips(10.1 * w);
            break;
        case engine::Time:
            width = twips(8.1 * w);
            break;
        default:
            width = twips(5.1 * w);
        }
        grid.setColWidth(i + 1, width);
    }
    {
        // The grid is already down to its header, so this view needs no recordsReset; other views
        // of the document still get theirs.
        const OwnChange own(*this);
        document_->reset(records ? records->fields() : QList<engine::FieldDef>());
    }
    // The records are read until they end: counting them first would read
    // the table twice.
    try {
        // With no record set or an empty one the fill is over at once. fillSome and streamRecords
        // count on this: they use records without a null check while filled_ is false.
        if (records && !records->bof())
            records->moveFirst();
        else
            filled_ = true;
    } catch (const engine::Error& e) {
        readError_ = e.message();
        filled_ = true;
    }
}

bool TableView::fillSome(int budgetMs) {
    if (!filled_) {
        // A negative budget reads to the end in one go. A budget of 0 still reads one batch per
        // call, so the fill moves on: 1300 records take three calls, adding 512, 512 and 276.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(budgetMs, 0));
        grid.beginBulkAppend();
        const OwnChange own(*this);
        // Records come in batches: small enough that the clock is read often
        // enough for the budget, large enough that reading it costs nothing.
        constexpr int Batch = 512;
        try {
            while (!records->eof()) {
                if (budgetMs >= 0)
                    growAhead(Batch);
                const int first = document_->rowCount();
                const int added = document_->appendRecords(*records, budgetMs >= 0 ? Batch : -1);
                appendDocumentRows(first, added);
                if (budgetMs >= 0 && std::chrono::steady_clock::now() >= deadline)
                    break;
            }
            // Checked after the loop because the deadline may break it just as the last batch
            // ends; the set goes back to its first record for the commands that follow.
            if (records->eof()) {
                records->moveFirst();
                filled_ = true;
            }
        } catch (const engine::Error& e) {
            // The rows read so far stay; the caller tells the user.
            const int shown = grid.rows() - grid.fixedRows();
            // The failed batch may have left whole records in the document that have no grid row
            // yet. With 1024 rows shown and 1100 records held, records 1024 to 1099 are added
            // here. This works because a fill adds one row per record, in order.
            appendDocumentRows(shown, document_->rowCount() - shown);
            readError_ = e.message();
            filled_ = true;
        }
        grid.endBulkAppend();
    }
    grid.setVisible(true);
    return filled_;
}

// Runs after beginFill and gives the records to visit one batch at a time through the document,
// which holds just that batch; the grid gets no rows. For 1300 records in batches of 500, visit
// sees before as 0, 500 and 1000. Unlike fillSome, it does not move the set back to its first
// record.
bool TableView::streamRecords(int batch, const std::function<void(qint64 before)>& visit) {
    qint64 before = 0;
    const OwnChange own(*this);
    try {
        while (!filled_ && !records->eof()) {
            document_->clear();
            // Each batch's columns at their size at once, not grown by doubling.
            document_->reserve(std::max(batch, 1));
            const int added = document_->appendRecords(*records, std::max(batch, 1));
            visit(before);
            before += added;
        }
    } catch (const engine::Error& e) {
        readError_ = e.message();
        // The whole records of a batch cut short by the error are still visited; the false result
        // tells the caller that the rest is missing.
        if (document_->rowCount() > 0)
            visit(before);
    }
    document_->clear();
    filled_ = true;
    return readError_.isEmpty();
}

std::optional<CellValue> TableView::storedCell(int row, int col) const {
    // Rows move when the grid is sorted, so the record is looked up through the row. No value
    // means there is no such cell, which differs from a stored null.
    const int record = row >= grid.fixedRows() ? grid.rowRecord(row) : -1;
    if (record < 0 || record >= document_->rowCount() || col < 1 || col > document_->columnCount())
        return std::nullopt;
    return document_->cell(record, col - 1);
}

qint64 TableView::storedRow(int row) const {
    return row >= grid.fixedRows() ? document_->rowId(grid.rowRecord(row)) : -1;
}

QString TableView::shownValue(int row, int field) const {
    const std::optional<CellValue> value = storedCell(row, field + 1);
    return value ? cellQText(*value) : QString();
}

void TableView::growAhead(int batch) {
    // A record set that cannot make room for the whole table at once leaves
    // every array of the document and the grid's row list to double at about
    // the same record count, all in one batch: one of them a batch, ahead of
    // need, keeps each batch as short as the others.
    const int horizon = batch * (document_->columnCount() + 4);
    if (!document_->growOneAhead(horizon) && grid.rowRoom() < horizon)
        grid.reserveRows(grid.rows() + std::max(grid.rows(), horizon));
}

void TableView::appendDocumentRows(int first, int count) {
    // Takes room for all the records the document can hold, not just for these, so later batches
    // seldom need to grow the list again.
    if (grid.rowRoom() < count)
        grid.reserveRows(grid.fixedRows() + document_->capacity());
    for (int record = first; record < first + count; ++record)
        grid.appendRecordRow(record);
}

void TableView::appendRecordRow(int record) {
    grid.appendRecordRow(record);
}

void TableView::reopenRecords() {
    if (!db_ || table.isEmpty())
        return;
    try {
        // The fresh set is read and positioned before it replaces the old one, so an error on the
        // way leaves records untouched.
        auto fresh = db_->openRecordset(table);
        // Its count is the table's, as after a fill that read every record.
        if (!fresh->bof()) {
            fresh->moveLast();
            fresh->moveFirst();
        }
        records = std::move(fresh);
    } catch (const engine::Error&) {
        // The old record set stays: the commands go on with what it knows.
    }
}

bool TableView::isNumericField(int field) const {
    return field >= 0 && field < fields.size() && isNumericType(fields[field].type);
}

bool TableView::headerClick(int col) {
    // Refused during a fill, since later batches are added at the end and would break the order,
    // and with fewer than two records, when there is nothing to order.
    if (!filled_ || grid.rows() <= 2 || col < 0 || col >= grid.cols())
        return false;
    // The first click on a column sorts ascending, a second one descending, a third ascending
    // again; a click on another column starts over with ascending.
    const bool ascending = !(col == sortedCol_ && sortedAscending_);
    sortedCol_ = col;
    sortedAscending_ = ascending;
    using Order = Grid::SortOrder;
    grid.setCol(col);
    if (col == 0) {
        grid.sort(ascending ? Order::NumericAscending : Order::NumericDescending);
        return true;
    }
    const int field = col - 1;
    const int type = field < fields.size() ? fields[field].type : engine::Text;
    if (isNumericType(type)) {
        grid.sort(ascending ? Order::NumericAscending : Order::NumericDescending);
    } else {
        // Dates are shown as yyyy-mm-dd: their texts sort as the dates do.
        grid.sort(ascending ? Order::TextAscendingNoCase : Order::TextDescendingNoCase);
    }
    // Sorting needed the clicked column as the current one; now the pressed cell is current again.
    // It is restored by position, so its row may show a different record than before.
    grid.setRow(pressedRow);
    grid.setCol(pressedCol);
    return true;
}

// Statistics and search follow the field under the cursor only from column 2 on: column 3 asks
// about field 2. In columns 0 and 1 they keep their previous state, and off the records both are
// turned off.
TableView::MenuState TableView::menuState(const MenuState& previous) const {
    MenuState s;
    const int row = grid.row();
    const int col = grid.col();
    const bool onRecord = row >= 1;
    s.modify = s.remove = onRecord;
    s.removeSelection = onRecord && grid.rowSel() != row;
    s.statistics = previous.statistics;
    s.search = previous.search;
    if (!onRecord) {
        s.statistics = s.search = false;
    } else if (col >= 2) {
        const int field = col - 1;
        s.statistics = isNumericField(field);
        s.search = field < fields.size() && fields[field].isFileField();
    }
    return s;
}

void TableView::resetRecords() {
    const OwnChange own(*this);
    // The rows go before the records they refer to, so the grid does not list record numbers that
    // are gone from the document.
    grid.setRows(grid.fixedRows());
    document_->reset(records ? records->fields() : QList<engine::FieldDef>());
}

int TableView::appendRecords(engine::Recordset& set, qint64 limit) {
    const OwnChange own(*this);
    // Adds records to the document only. This view gets no rows for them, because its own callback
    // is silenced; appendRecordRow lists them one by one.
    return document_->appendRecords(set, limit);
}

int TableView::addRecord(const std::vector<CellValue>& cells, qint64 storedRow) {
    const OwnChange own(*this);
    const int record = document_->appendRow(cells, storedRow);
    grid.appendRecordRow(record);
    // This is the record's number in the document, not its grid row: the row is added at the end,
    // and in a sorted grid or after deletions the two differ.
    return record;
}

void TableView::setStoredCell(int row, int field, const CellValue& value) {
    const int record = row >= grid.fixedRows() ? grid.rowRecord(row) : -1;
    if (record < 0)
        return;
    const OwnChange own(*this);
    document_->setCell(record, field, value);
    // The silenced callback would have refreshed this cell, so it is done here directly, for the
    // one row that is known, without searching the grid.
    grid.cellUpdated(row, field + 1);
}

void TableView::removeRecordRow(int row) {
    // Looked up before anything is removed, since removing the grid row moves the rows below it up
    // and the same index would then mean another record.
    const int record = row >= grid.fixedRows() ? grid.rowRecord(row) : -1;
    {
        const OwnChange own(*this);
        document_->removeRecord(record);
    }
    grid.removeItem(row);
}

// Another view changed the document.

void TableView::recordsReset() {
    if (ownChanges_ > 0)
        return;
    // Read again elsewhere: every record is listed here in the table's order.
    forgetSortOrder();
    grid.setRows(grid.fixedRows());
    grid.beginBulkAppend();
    appendDocumentRows(0, document_->rowCount());
    grid.endBulkAppend();
}

void TableView::recordsAppended(int first, int count) {
    if (ownChanges_ > 0)
        return;
    // New records go to the end even when the grid is sorted; the order is not made again here.
    grid.beginBulkAppend();
    appendDocumentRows(first, count);
    grid.endBulkAppend();
}

void TableView::cellChanged(int record, int column) {
    if (ownChanges_ > 0)
        return;
    // The document reports a record number, and after sorting or deletions the row showing it can
    // be anywhere, so the rows are searched.
    for (int row = grid.fixedRows(); row < grid.rows(); ++row)
        if (grid.rowRecord(row) == record)
            grid.cellUpdated(row, column + 1);
}

void TableView::recordRemoved(int record) {
    if (ownChanges_ > 0)
        return;
    // Goes from the bottom up, so that removing a row does not shift those still to be checked.
    // The other rows keep their record numbers, because the document does not renumber after a
    // deletion.
    for (int row = grid.rows() - 1; row >= grid.fixedRows(); --row)
        if (grid.rowRecord(row) == record)
            grid.removeItem(row);
}

} // namespace morvane
