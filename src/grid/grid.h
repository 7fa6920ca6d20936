#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class TableDocument;

// The grid object that the catalogue, the table designer and the record browser
// show their rows through. It keeps the view: widths, heights, alignments, the
// current cell, the selection, the top row, and the rows' order with what each
// row shows. A record row shows a record of a table document: its cells are
// the record's stored values, made into text by appendCellText only when a
// cell is drawn, printed or written as text. The few texts of headings and of
// the small lists (catalogue, designer) are kept by the grid itself. Rows
// move by reordering their small entries, never the records.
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

    static constexpr int DefaultColWidth = 960;
    static constexpr int DefaultRowHeight = 300;

    Grid();
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    void setListener(Listener* listener) { listener_ = listener; }

    // The document whose records the record rows show: grid column
    // firstColumn + i shows the document's column i. The document must
    // outlive the grid or be replaced first; nullptr: no records.
    void setDocument(const TableDocument* document, int firstColumn);
    const TableDocument* document() const { return document_; }
    int documentColumn(int col) const {
        return document_ && col >= firstDocumentCol_ ? col - firstDocumentCol_ : -1;
    }
    // The column that shows each record row's running number (1 for the first
    // row below the fixed rows), or -1 for none.
    int numberColumn() const { return numberColumn_; }
    void setNumberColumn(int col) { numberColumn_ = col; }

    int rows() const { return int(rows_.size()); }
    int cols() const { return cols_; }
    // A smaller value drops rows or columns at the end; a larger one adds empty ones.
    void setRows(int rows);
    void setCols(int cols);
    void reserveRows(int rows);
    // How many more rows fit before the row list must grow.
    int rowRoom() const { return int(rows_.capacity() - rows_.size()); }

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

    // Cells outside the grid read as empty; writes outside it are ignored. A
    // text set on a record row's cell is shown instead of its value.
    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, QStringView text);
    void setCell(int row, int col, std::string_view utf8);
    // The cell's text as UTF-8: a view of the stored text where there is one,
    // else made in scratch. Valid until the grid, its document or scratch
    // changes.
    std::string_view cell(int row, int col, std::string& scratch) const;
    std::string cellText(int row, int col) const;
    // Every cell of a row at once (cells[c] for each column), for reading
    // whole rows one after the other (it reads ahead of them); valid until the
    // grid or its document changes, or until the calling thread reads another
    // row this way.
    void rowCells(int row, std::vector<std::string_view>& cells) const;
    // Asks for the values behind rows first to end - 1 (TableDocument::
    // prefetchCell) in a tight loop, column by column, before they are read
    // cell by cell: in a sorted grid the rows are records in no order, and
    // asking for them here lets the waits for memory overlap instead of
    // coming one after the other.
    void readAhead(int first, int end) const;
    // How many rows readAhead takes at a time: their cells stay in the
    // processor's caches until read.
    static constexpr int ReadAheadRows = 512;

    // Appends a row that shows a record of the document, numbered after the
    // rows before it.
    void appendRecordRow(int record);
    // Appends a row of the given texts, for the small lists.
    void appendTextRow(std::vector<std::string> texts);
    // The record a row shows, or -1; it moves with the row in sorts, removals
    // and kept rows.
    int rowRecord(int row) const {
        return row >= 0 && row < rows() ? rows_[std::size_t(row)].record : -1;
    }
    // The running number a record row shows in the number column, or -1.
    int rowNumber(int row) const {
        return row >= 0 && row < rows() ? rows_[std::size_t(row)].number : -1;
    }

    // Between these, appended rows are told to the view once, at the end,
    // instead of row by row.
    void beginBulkAppend();
    void endBulkAppend();
    // The document's value behind a cell changed: the view redraws it.
    void cellUpdated(int row, int col) { notifyCell(row, col); }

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

    // Sorts the rows below the fixed rows by the current column, by the
    // leading numbers or the texts the cells show. Rows with equal keys keep
    // their order.
    void sort(SortOrder order);
    // Removes a row; the rows below move up. Returns false for a row outside the grid.
    bool removeItem(int row);
    // Keeps the rows below the fixed rows whose flag (indexed by row) is set,
    // in their order, and drops the others at once; rows past the flags stay.
    void keepRows(const std::vector<bool>& keep);
    // Numbers the rows 1, 2, 3 ... from the first row below the fixed rows
    // down, in that column, which becomes the number column unless the grid
    // has another.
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
    // What one row shows: a record of the document and its number, and/or
    // texts of its own (an index into texts_).
    struct RowView {
        int record = -1;
        int number = -1;
        int texts = -1;
    };
    const std::optional<std::string>* ownText(const RowView& row, int col) const;
    std::optional<std::string>& ownTextSlot(int row, int col);
    void dropTexts(RowView& row);
    // What a record's value in a column of the document shows, made in
    // scratch unless it is a text.
    std::string_view documentText(int record, int column, std::string& scratch) const;
    // The keys of the sort, each row's leading number or shown text.
    double numberKey(const RowView& row, int col, std::string& scratch) const;
    std::string_view textKey(const RowView& row, int col, std::string& scratch) const;
    void notifyReset();
    void notifyCell(int row, int col);
    void notifyCurrent();
    void notifyGeometry();

    std::vector<RowView> rows_;
    std::vector<std::vector<std::optional<std::string>>> texts_;
    std::vector<int> freeTexts_; // entries of texts_ no row uses
    const TableDocument* document_ = nullptr;
    int firstDocumentCol_ = 0;
    int numberColumn_ = -1;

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
