/*
 * Resolves what each cell shows from small per-row entries and tells the listening view about
 * changes. A read tries the row's own text first, then the running number, then the document's
 * value, which is made into text in the caller's scratch when it is not text already. Own texts
 * sit in a shared pool that rows point into by index, so a row can be copied or moved without
 * touching its strings. Most changes update the state first and then notify, and nothing is sent
 * without a listener or while the grid is hidden.
 */
#include "grid/grid.h"

#include "common/cellcolumns.h"
#include "common/cellvalue.h"
#include "records/tabledocument.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace morvane {

// Two rows match the header's defaults: one fixed row, and row 1 below it as the current one.
Grid::Grid() : rows_(2) {}

Grid::~Grid() = default;

// The rows keep their record indexes, which from now on are looked up in the new document. With
// nullptr documentColumn gives -1, so record cells without a text or number of their own read as
// empty.
void Grid::setDocument(const TableDocument* document, int firstColumn) {
    document_ = document;
    firstDocumentCol_ = firstColumn;
    notifyReset();
}

// Null means that the caller goes on to the number or the document. A slot holding an empty string
// still counts as a text, so setting a cell to "" hides the record's value, while a reset slot
// lets it show again.
const std::optional<std::string>* Grid::ownText(const RowView& row, int col) const {
    if (row.texts < 0)
        return nullptr;
    const auto& texts = texts_[std::size_t(row.texts)];
    return std::size_t(col) < texts.size() && texts[std::size_t(col)] ? &texts[std::size_t(col)]
                                                                      : nullptr;
}

// Makes the slot on demand and checks no bounds, so callers pass a valid row and column. The
// reference lasts only until the pool or this row's texts grow.
std::optional<std::string>& Grid::ownTextSlot(int row, int col) {
    RowView& view = rows_[std::size_t(row)];
    if (view.texts < 0) {
        if (freeTexts_.empty()) {
            view.texts = int(texts_.size());
            texts_.emplace_back();
        } else {
            // A reused entry was emptied by dropTexts, so no text of its former row shows through.
            view.texts = freeTexts_.back();
            freeTexts_.pop_back();
        }
    }
    auto& texts = texts_[std::size_t(view.texts)];
    if (texts.size() <= std::size_t(col))
        texts.resize(std::size_t(col) + 1);
    return texts[std::size_t(col)];
}

void Grid::dropTexts(RowView& row) {
    if (row.texts < 0)
        return;
    // The entry is emptied but stays in the pool: erasing it would shift the indexes that other
    // rows hold.
    texts_[std::size_t(row.texts)].clear();
    freeTexts_.push_back(row.texts);
    row.texts = -1;
}

std::string_view Grid::cell(int row, int col, std::string& scratch) const {
    if (row < 0 || row >= rows() || col < 0 || col >= cols_)
        return {};
    const RowView& view = rows_[std::size_t(row)];
    if (const auto* own = ownText(view, col))
        return **own;
    if (col == numberColumn_ && view.number >= 0) {
        // An int takes at most 11 characters, so 16 are enough and the conversion cannot fail. The
        // second resize cuts the rest: 42 leaves 2 characters.
        scratch.resize(16);
        const auto end = std::to_chars(scratch.data(), scratch.data() + 16, view.number).ptr;
        scratch.resize(std::size_t(end - scratch.data()));
        return scratch;
    }
    // With the document starting at grid column 1, grid column 3 reads document column 2; column 0
    // gives -1 and reads as empty.
    const int column = documentColumn(col);
    if (view.record < 0 || column < 0)
        return {};
    return documentText(view.record, column, scratch);
}

// Callers have checked that there is a document and that both indexes are not negative. A text
// comes back as a view of the document's bytes with scratch untouched, which rowCells relies on to
// tell stored texts from made ones.
std::string_view Grid::documentText(int record, int column, std::string& scratch) const {
    const CellValue value = document_->cell(record, column);
    if (value.kind == CellValue::Kind::Text)
        return value.bytes;
    scratch.clear();
    appendCellText(scratch, value);
    return scratch;
}

std::string Grid::cellText(int row, int col) const {
    std::string scratch;
    return std::string(cell(row, col, scratch));
}

void Grid::rowCells(int row, std::vector<std::string_view>& cells) const {
    // The made texts of one row lie end to end in one buffer per thread; the
    // views are taken once the buffer has stopped growing.
    thread_local std::string made;
    thread_local std::string scratch;
    // Rows are read one after the other: the values of the next rows are
    // read ahead of them (readAhead), once for each run of rows.
    thread_local const Grid* aheadGrid = nullptr;
    thread_local int aheadFrom = 0, aheadEnd = 0;
    // A new window starts when another grid is read or the row leaves the current one: reading
    // from row 1 on asks for rows 1 to 512, then again at row 513.
    if (aheadGrid != this || row < aheadFrom || row >= aheadEnd) {
        aheadGrid = this;
        aheadFrom = row;
        aheadEnd = row + ReadAheadRows;
        readAhead(aheadFrom, aheadEnd);
    }
    made.clear();
    cells.assign(std::size_t(cols_), {});
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (int c = 0; c < cols_; ++c) {
        const std::string_view text = cell(row, c, scratch);
        // A view outside scratch points at stored text and can be handed out as it is. One inside
        // scratch would be overwritten by the next cell, so its bytes are copied to the buffer and
        // only their offset is noted.
        if (text.data() != scratch.data() || text.empty()) {
            cells[std::size_t(c)] = text;
            continue;
        }
        spans.emplace_back(made.size(), std::size_t(c));
        made.append(text);
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // Each text ends where the next begins, the last at the buffer's end: offsets 0 and 3 in 7
        // bytes give lengths 3 and 4.
        const std::size_t end = i + 1 < spans.size() ? spans[i + 1].first : made.size();
        cells[spans[i].second] =
            std::string_view(made).substr(spans[i].first, end - spans[i].first);
    }
}

void Grid::readAhead(int first, int end) const {
    if (!document_)
        return;
    first = std::max(first, 0);
    end = std::min(end, rows());
    for (int column = 0; column < document_->columnCount(); ++column)
        for (int r = first; r < end; ++r) {
            const int record = rows_[std::size_t(r)].record;
            if (record < 0)
                continue;
            document_->prefetchCell(record, column);
        }
}

QString Grid::textMatrix(int row, int col) const {
    std::string scratch;
    const std::string_view v = cell(row, col, scratch);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void Grid::setTextMatrix(int row, int col, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    setCell(row, col, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void Grid::setCell(int row, int col, std::string_view utf8) {
    if (row < 0 || row >= rows() || col < 0 || col >= cols_)
        return;
    // The new text may be the grid's own: copied before the slot may move.
    std::string text(utf8);
    ownTextSlot(row, col) = std::move(text);
    notifyCell(row, col);
}

void Grid::appendRecordRow(int record) {
    // The count is taken before the row is added: with one fixed row and one record row present,
    // the new row gets number 2.
    rows_.push_back({record, rows() - fixedRows_ + 1, -1});
    if (listener_ && visible_ && bulkFrom_ < 0)
        listener_->gridRowsAppended(rows() - 1, rows() - 1);
}

// Texts past the last column are dropped. The row has no record and no number, so its remaining
// cells read as empty until it is numbered or given texts.
void Grid::appendTextRow(std::vector<std::string> texts) {
    rows_.emplace_back();
    for (std::size_t c = 0; c < texts.size() && c < std::size_t(cols_); ++c)
        ownTextSlot(rows() - 1, int(c)) = std::move(texts[c]);
    if (listener_ && visible_ && bulkFrom_ < 0)
        listener_->gridRowsAppended(rows() - 1, rows() - 1);
}

void Grid::beginBulkAppend() {
    bulkFrom_ = rows();
}

// Reports nothing when no row was added or no bulk append was begun. Pairs must not nest, since a
// second begin would move the start of the reported range.
void Grid::endBulkAppend() {
    const int first = bulkFrom_;
    bulkFrom_ = -1;
    if (listener_ && visible_ && first >= 0 && first < rows())
        listener_->gridRowsAppended(first, rows() - 1);
}

void Grid::setRows(int rows) {
    rows = std::max(rows, 0);
    // Texts are released before the rows go; otherwise their pool entries would stay taken with no
    // row pointing at them.
    for (std::size_t r = std::size_t(rows); r < rows_.size(); ++r)
        dropTexts(rows_[r]);
    rows_.resize(std::size_t(rows));
    // The height list may be shorter than the row list, and missing entries mean the default. It
    // is therefore only ever cut here, so rows added later do not inherit old heights.
    if (rowHeights_.size() > rows_.size())
        rowHeights_.resize(rows_.size());
    notifyReset();
}

void Grid::reserveRows(int rows) {
    const std::size_t before = rows_.capacity();
    rows_.reserve(std::size_t(std::max(rows, 0)));
    // The room is about to be written row by row: taken at once, it spares a
    // fault every few hundred rows.
    if (rows_.capacity() != before)
        prefaultColumnBytes(rows_.data() + rows_.size(),
                            (rows_.capacity() - rows_.size()) * sizeof(RowView));
}

void Grid::setCols(int cols) {
    cols = std::max(cols, 0);
    // Dropped cells must not come back when the grid grows again.
    for (auto& texts : texts_)
        if (texts.size() > std::size_t(cols))
            texts.resize(std::size_t(cols));
    cols_ = cols;
    if (colWidths_.size() > std::size_t(cols_))
        colWidths_.resize(std::size_t(cols_));
    if (alignments_.size() > std::size_t(cols_))
        alignments_.resize(std::size_t(cols_));
    notifyReset();
}

void Grid::setFixedRows(int n) {
    fixedRows_ = std::max(n, 0);
    notifyReset();
}

void Grid::setFixedCols(int n) {
    fixedCols_ = std::max(n, 0);
    notifyReset();
}

// Also collapses the selection to this row, so a range is set by calling setRow first and
// setRowSel after it.
void Grid::setRow(int row) {
    row_ = rowSel_ = row;
    notifyCurrent();
}

void Grid::setCol(int col) {
    col_ = colSel_ = col;
    notifyCurrent();
}

void Grid::setRowSel(int row) {
    rowSel_ = row;
    notifyCurrent();
}

void Grid::setColSel(int col) {
    colSel_ = col;
    notifyCurrent();
}

int Grid::colWidth(int col) const {
    if (col < 0 || std::size_t(col) >= colWidths_.size())
        return DefaultColWidth;
    return colWidths_[std::size_t(col)];
}

void Grid::setColWidth(int col, int twips) {
    if (col < 0 || col >= cols_)
        return;
    if (colWidths_.size() <= std::size_t(col))
        colWidths_.resize(std::size_t(col) + 1, DefaultColWidth);
    colWidths_[std::size_t(col)] = std::max(twips, 0);
    notifyGeometry();
}

int Grid::rowHeight(int row) const {
    if (row < 0 || std::size_t(row) >= rowHeights_.size() || rowHeights_[std::size_t(row)] < 0)
        return DefaultRowHeight;
    return rowHeights_[std::size_t(row)];
}

void Grid::setRowHeight(int row, int twips) {
    if (row < 0 || row >= rows())
        return;
    // Rows skipped over are filled with -1, which rowHeight reads as the default. Set heights are
    // never below 0, so the mark cannot be mistaken for one.
    if (rowHeights_.size() <= std::size_t(row))
        rowHeights_.resize(std::size_t(row) + 1, -1);
    rowHeights_[std::size_t(row)] = std::max(twips, 0);
    notifyGeometry();
}

// A column past the end gives the full width of the grid: with widths 960 and 500, any column from
// 2 on gives 1460.
int Grid::colPos(int col) const {
    int x = 0;
    for (int c = 0; c < col && c < cols_; ++c)
        x += colWidth(c);
    return x;
}

Grid::Alignment Grid::colAlignment(int col) const {
    if (col < 0 || std::size_t(col) >= alignments_.size())
        return Alignment::LeftCenter;
    return alignments_[std::size_t(col)];
}

void Grid::setColAlignment(int col, Alignment alignment) {
    if (col < 0 || col >= cols_)
        return;
    if (alignments_.size() <= std::size_t(col))
        alignments_.resize(std::size_t(col) + 1, Alignment::LeftCenter);
    alignments_[std::size_t(col)] = alignment;
    notifyGeometry();
}

void Grid::setTopRow(int row) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires: one fixed row and no others give the range 1 to 1.
    topRow_ = std::clamp(row, fixedRows_, std::max(fixedRows_, rows() - 1));
    notifyGeometry();
}

// The remaining rows keep their running numbers, so removing number 2 leaves 1, 3 and so on until
// numberRows is called.
bool Grid::removeItem(int row) {
    if (row < 0 || row >= rows())
        return false;
    dropTexts(rows_[std::size_t(row)]);
    rows_.erase(rows_.begin() + row);
    if (std::size_t(row) < rowHeights_.size())
        rowHeights_.erase(rowHeights_.begin() + row);
    notifyReset();
    return true;
}

void Grid::keepRows(const std::vector<bool>& keep) {
    // Fixed rows are skipped, whatever their flags say. Kept rows are then moved down in place;
    // the write position never passes the read position, so no unread row is overwritten.
    std::size_t to = std::size_t(std::min(fixedRows_, rows()));
    for (std::size_t from = to; from < rows_.size(); ++from) {
        if (from < keep.size() && !keep[from]) {
            dropTexts(rows_[from]);
            continue;
        }
        if (to < rowHeights_.size())
            rowHeights_[to] = from < rowHeights_.size() ? rowHeights_[from] : -1;
        rows_[to++] = rows_[from];
    }
    // The entries cut off here are either dropped rows or leftover copies of moved ones, whose
    // text indexes now belong to the kept rows. Cutting with setRows instead would release texts
    // still in use.
    rows_.resize(to);
    if (rowHeights_.size() > to)
        rowHeights_.resize(to);
    notifyReset();
}

void Grid::numberRows(int col) {
    if (col < 0 || col >= cols_)
        return;
    // A row has room for one running number only, so a second column cannot share it. Its texts do
    // not follow later changes to the numbers.
    if (numberColumn_ >= 0 && numberColumn_ != col) {
        // A second column of numbers is written as texts.
        for (int r = fixedRows_; r < rows(); ++r)
            ownTextSlot(r, col) = std::to_string(r - fixedRows_ + 1);
        notifyReset();
        return;
    }
    numberColumn_ = col;
    for (int r = fixedRows_; r < rows(); ++r) {
        RowView& view = rows_[std::size_t(r)];
        view.number = r - fixedRows_ + 1;
        // An own text would win over the number in cell, so it is cleared for the number to show.
        if (view.texts >= 0) {
            auto& texts = texts_[std::size_t(view.texts)];
            if (std::size_t(col) < texts.size())
                texts[std::size_t(col)].reset();
        }
    }
    notifyReset();
}

void Grid::setVisible(bool visible) {
    // Only the step from hidden to shown triggers a reset, which makes up for the changes not
    // reported meanwhile. The flag has to be set before notifyReset, which checks it.
    const bool shown = visible && !visible_;
    visible_ = visible;
    if (shown)
        notifyReset();
}

void Grid::setFontSize(double points) {
    fontSize_ = points;
    notifyGeometry();
}

void Grid::setWordWrap(bool on) {
    wordWrap_ = on;
    notifyGeometry();
}

void Grid::setAllowUserResizing(bool on) {
    allowUserResizing_ = on;
}

void Grid::notifyReset() {
    if (listener_ && visible_)
        listener_->gridReset();
}

void Grid::notifyCell(int row, int col) {
    if (listener_ && visible_)
        listener_->gridCellChanged(row, col);
}

void Grid::notifyCurrent() {
    if (listener_ && visible_)
        listener_->gridCurrentChanged();
}

void Grid::notifyGeometry() {
    if (listener_ && visible_)
        listener_->gridGeometryChanged();
}

} // namespace morvane
