#pragma once

#include "grid/rowindex.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The grid object that the catalogue, the table designer and the record browser
// keep their rows in. Every cell holds text. Cells live compactly: each row is
// one run of bytes (the cells' UTF-8 texts with their lengths) in large shared
// blocks, and rows are moved by reordering row pointers, never by copying texts,
// so a grid of a million records costs little more than its texts.
//
// Sizes are in twips. Windows show the grid through a view that listens to it;
// every command works on this object, never on a widget.
class Grid {
public:
    enum class Alignment { LeftTop, LeftCenter, CenterCenter, RightCenter };
    enum class SortOrder {
        NumericAscending = 3,
        NumericDescending = 4,
        TextAscendingNoCase = 5,
        TextDescendingNoCase = 6,
    };

    // What a view must redraw after a change.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void gridReset() = 0; // rows, columns or order changed
        virtual void gridCellChanged(int row, int col) = 0;
        virtual void gridCurrentChanged() = 0;  // current cell or selection
        virtual void gridGeometryChanged() = 0; // widths, heights, fonts, top row
        // Rows first to last were appended at the end; nothing else changed.
        virtual void gridRowsAppended(int first, int last) {
            (void)first;
            (void)last;
            gridReset();
        }
    };

    // One row under construction, for filling many rows quickly.
    class RowBuilder {
    public:
        void clear() {
            bytes_.clear();
            cells_ = 0;
        }
        void add(std::string_view utf8);
        void add(const QString& text) { add(std::string_view(text.toStdString())); }
        // A cell written straight into the row, saving a copy: beginCell(),
        // then append the cell's UTF-8 text to bytes(), then endCell().
        std::string& beginCell() {
            cellStart_ = bytes_.size();
            bytes_.push_back('\0'); // a one-byte length, the common case
            return bytes_;
        }
        void endCell();
        int cellCount() const { return cells_; }

    private:
        friend class Grid;
        std::string bytes_;
        std::size_t cellStart_ = 0;
        int cells_ = 0;
    };

    static constexpr int DefaultColWidth = 960;
    static constexpr int DefaultRowHeight = 300;

    Grid();
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    void setListener(Listener* listener) { listener_ = listener; }

    int rows() const { return int(rows_.size()); }
    int cols() const { return cols_; }
    // A smaller value drops rows or columns at the end; a larger one adds empty ones.
    void setRows(int rows);
    void setCols(int cols);
    void reserveRows(int rows);

    int fixedRows() const { return fixedRows_; }
    int fixedCols() const { return fixedCols_; }
    void setFixedRows(int n);
    void setFixedCols(int n);

    // The current cell, and the other corner of the selection that starts there.
    int row() const { return row_; }
    int col() const { return col_; }
    void setRow(int row);
    void setCol(int col);
    int rowSel() const { return rowSel_; }
    int colSel() const { return colSel_; }
    void setRowSel(int row);
    void setColSel(int col);

    QString text() const { return textMatrix(row_, col_); }
    void setText(QStringView text) { setTextMatrix(row_, col_, text); }

    // Cells outside the grid read as empty; writes outside it are ignored.
    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, QStringView text);
    // The cell's text as UTF-8; valid until the grid is next changed.
    std::string_view cell(int row, int col) const;
    // Every cell of a row at once (cells[c] for each column), for reading
    // whole rows quickly; valid until the grid is next changed.
    void rowCells(int row, std::vector<std::string_view>& cells) const;
    void setCell(int row, int col, std::string_view utf8);

    // Appends a row made of the builder's cells; record is what rowRecord
    // gives for it.
    void appendRow(const RowBuilder& row, int record = -1);
    // The record a row shows, as its filler numbered it (the row of the
    // browser's table document), or -1; it moves with the row in sorts,
    // removals and kept rows.
    int rowRecord(int row) const {
        return row >= 0 && std::size_t(row) < records_.size() ? records_[std::size_t(row)] : -1;
    }

    // A number that travels with its row through sorts, kept rows and removed
    // rows: the record browser keeps there the stored row (the record) that a
    // grid row shows. -1 for a row never given one.
    qint64 rowTag(int row) const {
        return row >= 0 && std::size_t(row) < tags_.size() ? tags_[std::size_t(row)] : -1;
    }
    void setRowTag(int row, qint64 tag);
    // Between these, appended rows are told to the view once, at the end,
    // instead of row by row.
    void beginBulkAppend();
    void endBulkAppend();

    int colWidth(int col) const;
    void setColWidth(int col, int twips);
    int rowHeight(int row) const;
    void setRowHeight(int row, int twips);
    // Left edge of a column in twips, counted from the grid's left edge.
    int colPos(int col) const;

    Alignment colAlignment(int col) const;
    void setColAlignment(int col, Alignment alignment);

    int topRow() const { return topRow_; }
    void setTopRow(int row);

    // Sorts the rows below the fixed rows by the current column. Rows with equal
    // keys keep their order.
    void sort(SortOrder order);
    // Removes a row; the rows below move up. Returns false for a row outside the grid.
    bool removeItem(int row);
    // Keeps the rows below the fixed rows whose flag (indexed by row) is set,
    // in their order, and drops the others at once; rows past the flags stay.
    void keepRows(const std::vector<bool>& keep);
    // Writes 1, 2, 3 ... into a column from the first row below the fixed rows
    // down; cells that hold their number already stay as they are.
    void numberRows(int col);

    // A hidden grid tells its view nothing while it is filled; showing it again
    // makes the view re-read everything.
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);

    double fontSize() const { return fontSize_; }
    void setFontSize(double points);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);
    bool allowUserResizing() const { return allowUserResizing_; }
    void setAllowUserResizing(bool on);

private:
    const char* store(std::string_view head, std::string_view body);
    static std::size_t blobSize(const char* blob);
    void prefetchRow(std::size_t row) const;
    void writeRow(int row, const std::vector<std::string_view>& cells);
    void compactIfWasteful();
    void notifyReset();
    void notifyCell(int row, int col);
    void notifyCurrent();
    void notifyGeometry();

    RowIndex rows_;            // nullptr: a row of empty cells
    std::vector<int> records_; // rowRecord, as many as rows_
    std::vector<qint64> tags_; // by row; rows past its end have none
    struct FreeBlock {
        void operator()(char* block) const;
    };
    std::vector<std::unique_ptr<char[], FreeBlock>> blocks_;
    struct BlockReserve;
    std::unique_ptr<BlockReserve> reserve_; // the next block, made ready during a bulk append
    std::size_t blockSize_ = 0;
    std::size_t blockUsed_ = 0;
    std::size_t storedBytes_ = 0;
    std::size_t wastedBytes_ = 0;

    int cols_ = 2;
    int fixedRows_ = 1;
    int fixedCols_ = 1;
    int row_ = 1;
    int col_ = 1;
    int rowSel_ = 1;
    int colSel_ = 1;
    int topRow_ = 1;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    std::vector<Alignment> alignments_;
    bool visible_ = true;
    int bulkFrom_ = -1; // first row of a bulk append, or -1
    double fontSize_ = 9;
    bool wordWrap_ = false;
    bool allowUserResizing_ = false;
    Listener* listener_ = nullptr;
};

} // namespace morvane
