#pragma once

#include <QString>
#include <cstdio>
#include <string>
#include <vector>

namespace morvane {

class Grid;
class TableDocument;

// Writes a grid as morvane-cli prints it: one line per row, cells separated by a
// tab, hidden columns (width 0) left out, and backslash, tab, CR and LF inside a
// cell written as \\, \t, \r, \n. The cells are UTF-8 text already: the
// record browser shows a binary value as "0x" and its bytes in hexadecimal.
void printGrid(const Grid& grid, std::FILE* out);

} // namespace morvane

namespace morvane {

// The same line by line, through one buffer written out in large pieces:
// rows of the grid, or records of a document printed as the grid's record
// rows would show them, without the grid holding them.
class GridPrinter {
public:
    GridPrinter(const Grid& grid, std::FILE* out);
    ~GridPrinter(); // writes what is left
    GridPrinter(const GridPrinter&) = delete;
    GridPrinter& operator=(const GridPrinter&) = delete;

    void printRows(int first, int end);
    // Every record of the document, numbered from firstNumber in the number
    // column.
    void printRecords(const TableDocument& document, long long firstNumber);

private:
    void endLine();

    const Grid& grid_;
    std::FILE* out_;
    std::vector<int> shown_; // the columns not hidden
    std::string buffer_;
    std::string scratch_;
};

} // namespace morvane
