#include "records/browser.h"

#include "common/cellvalue.h"
#include "common/prompt.h"
#include "common/units.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/engine.h"

#include <QDir>
#include <chrono>
#include <cmath>

namespace morvane {

namespace {

int twips(double v) {
    return int(std::lround(v));
}

bool isNumericType(int type) {
    return type >= engine::Byte && type <= engine::Double;
}

} // namespace

RecordBrowser::RecordBrowser(engine::Database* db) : db_(db) {
    // The user widens a column by dragging its header's border.
    grid.setAllowUserResizing(true);
    grid.setDocument(&document, 1);
    grid.setNumberColumn(0);
}

RecordBrowser::~RecordBrowser() = default;

Result<> RecordBrowser::openTable(int tableIndex, Prompt& prompt) {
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
    int fileFields = 0;
    for (const FieldInfo& info : fields)
        if (info.isFileField())
            ++fileFields;
    linkedFolder.clear();
    if (fileFields > 0) {
        const Result<QString> folder = linkedFileFolder(db_->sidePath(), table);
        if (!folder) {
            prompt.inform(titles::Notice, folder.error());
        } else {
            linkedFolder = *folder + u'/';
            QDir().mkpath(linkedFolder);
        }
    }
    return {};
}

QString RecordBrowser::caption() const {
    return (db_ ? db_->name() : QString()) + QStringLiteral("--") + table;
}

int RecordBrowser::showAllRecords(const TextMetrics& m) {
    beginFill(m);
    fillSome(-1);
    return readError_.isEmpty() ? grid.rows() - 1 : -1;
}

void RecordBrowser::beginFill(const TextMetrics& m) {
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
            width = fd.size <= 10 ? std::max(twips((fd.size + 0.1) * w), units::mmToTwips(8))
                                  : twips(12 * w);
            break;
        case engine::Date:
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
    document.reset(records ? records->fields() : QList<engine::FieldDef>());
    // The records are read until they end: counting them first would read
    // the table twice.
    try {
        if (records && !records->bof())
            records->moveFirst();
        else
            filled_ = true;
    } catch (const engine::Error& e) {
        readError_ = e.message();
        filled_ = true;
    }
}

bool RecordBrowser::fillSome(int budgetMs) {
    if (!filled_) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(budgetMs, 0));
        grid.beginBulkAppend();
        // Records come in batches: small enough that the clock is read often
        // enough for the budget, large enough that reading it costs nothing.
        constexpr int Batch = 512;
        try {
            while (!records->eof()) {
                const int first = document.rowCount();
                const int added = document.appendRecords(*records, budgetMs >= 0 ? Batch : -1);
                appendDocumentRows(first, added);
                if (budgetMs >= 0 && std::chrono::steady_clock::now() >= deadline)
                    break;
            }
            if (records->eof()) {
                records->moveFirst();
                filled_ = true;
            }
        } catch (const engine::Error& e) {
            // The rows read so far stay; the caller tells the user.
            const int shown = grid.rows() - grid.fixedRows();
            appendDocumentRows(shown, document.rowCount() - shown);
            readError_ = e.message();
            filled_ = true;
        }
        grid.endBulkAppend();
    }
    grid.setVisible(true);
    return filled_;
}

bool RecordBrowser::streamRecords(int batch, const std::function<void(qint64 before)>& visit) {
    qint64 before = 0;
    try {
        while (!filled_ && !records->eof()) {
            document.clear();
            // Each batch's columns at their size at once, not grown by doubling.
            document.reserve(std::max(batch, 1));
            const int added = document.appendRecords(*records, std::max(batch, 1));
            visit(before);
            before += added;
        }
    } catch (const engine::Error& e) {
        readError_ = e.message();
        if (document.rowCount() > 0)
            visit(before);
    }
    document.clear();
    filled_ = true;
    return readError_.isEmpty();
}

std::optional<CellValue> RecordBrowser::storedCell(int row, int col) const {
    const int record = row >= grid.fixedRows() ? grid.rowRecord(row) : -1;
    if (record < 0 || record >= document.rowCount() || col < 1 || col > document.columnCount())
        return std::nullopt;
    return document.cell(record, col - 1);
}

qint64 RecordBrowser::storedRow(int row) const {
    return row >= grid.fixedRows() ? document.rowId(grid.rowRecord(row)) : -1;
}

QString RecordBrowser::shownValue(int row, int field) const {
    const std::optional<CellValue> value = storedCell(row, field + 1);
    return value ? cellQText(*value) : QString();
}

void RecordBrowser::appendDocumentRows(int first, int count) {
    grid.reserveRows(grid.fixedRows() + document.capacity());
    for (int record = first; record < first + count; ++record)
        grid.appendRecordRow(record);
}

void RecordBrowser::appendRecordRow(int record) {
    grid.appendRecordRow(record);
}

void RecordBrowser::reopenRecords() {
    if (!db_ || table.isEmpty())
        return;
    try {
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

int RecordBrowser::columnAt(int x) const {
    int left = 0;
    for (int c = 0; c < grid.cols(); ++c) {
        const int width = grid.colWidth(c);
        if (left <= x && x < left + width)
            return c;
        left += width;
    }
    return -1;
}

bool RecordBrowser::isNumericField(int field) const {
    return field >= 0 && field < fields.size() && isNumericType(fields[field].type);
}

bool RecordBrowser::headerClick(int col) {
    if (!filled_ || grid.rows() <= 2 || col < 0 || col >= grid.cols())
        return false;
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
    grid.setRow(pressedRow);
    grid.setCol(pressedCol);
    return true;
}

RecordBrowser::MenuState RecordBrowser::menuState(const MenuState& previous) const {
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

std::optional<QString> RecordBrowser::totalsText() const {
    if (!records || (records->eof() && records->bof()))
        return std::nullopt;
    return QStringLiteral("表中数据记录总数：%1\n显示的记录总数：%2")
        .arg(records->recordCount())
        .arg(grid.rows() - 1);
}

std::optional<qint64> RecordBrowser::closingRecordCount() {
    if (!records || !db_)
        return std::nullopt;
    records->close();
    records.reset();
    try {
        auto fresh = db_->openRecordset(table);
        // A table emptied in this window reports 0; the catalogue must not keep
        // showing the old count.
        if (!fresh->eof())
            fresh->moveLast();
        // Always the count read now: the record set may have been opened
        // again after adds, so its own count tells nothing of the catalogue's.
        return fresh->recordCount();
    } catch (const engine::Error&) {
        return std::nullopt;
    }
}

} // namespace morvane
