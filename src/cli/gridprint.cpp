/*
 * Turns grid rows or document records into tab-separated lines, gathered in one buffer. The
 * constructor picks the columns once, and both print methods walk that list, so their lines have
 * the same number of cells. Each finished line passes through endLine, which empties the buffer
 * once it is large enough; the destructor writes the remainder.
 */
#include "cli/gridprint.h"

#include "grid/grid.h"
#include "records/tabledocument.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

namespace {

// The bytes written as a backslash and a letter, and that letter.
constexpr std::array<char, 256> escapes = [] {
    // Zero marks a plain byte. The index must be unsigned: UTF-8 bytes from 0x80 up would be
    // negative where char is signed.
    std::array<char, 256> e{};
    e[static_cast<unsigned char>('\\')] = '\\';
    e[static_cast<unsigned char>('\t')] = 't';
    e[static_cast<unsigned char>('\r')] = 'r';
    e[static_cast<unsigned char>('\n')] = 'n';
    return e;
}();

// Copies the runs of plain bytes whole; only the few bytes to escape are
// written one by one.
void appendEscaped(std::string& out, std::string_view cell) {
    // For a, tab, b: the run "a" is copied, then a backslash and t, then the run "b".
    const char* p = cell.data();
    const char* const end = p + cell.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !escapes[static_cast<unsigned char>(*p)])
            ++p;
        out.append(run, std::size_t(p - run));
        if (p < end) {
            out += '\\';
            out += escapes[static_cast<unsigned char>(*p)];
            ++p;
        }
    }
}

constexpr std::size_t FlushAt = 1 << 20;

} // namespace

// Widths are read only here, so a column hidden or shown later changes nothing for this printer.
GridPrinter::GridPrinter(const Grid& grid, std::FILE* out) : grid_(grid), out_(out) {
    for (int c = 0; c < grid.cols(); ++c)
        if (grid.colWidth(c) != 0)
            shown_.push_back(c);
    // The extra 4096 bytes let the line that crosses FlushAt usually finish without the buffer
    // growing.
    buffer_.reserve(FlushAt + 4096);
}

GridPrinter::~GridPrinter() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
}

void GridPrinter::endLine() {
    buffer_ += '\n';
    if (buffer_.size() >= FlushAt) {
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
        buffer_.clear();
    }
}

void GridPrinter::printRows(int first, int end) {
    for (int r = first; r < end; ++r) {
        // Counted from first, not from row 0, so that the first row printed already starts a
        // read-ahead.
        if ((r - first) % Grid::ReadAheadRows == 0)
            grid_.readAhead(r, std::min(r + Grid::ReadAheadRows, end));
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            if (i > 0)
                buffer_ += '\t';
            appendEscaped(buffer_, grid_.cell(r, shown_[i], scratch_));
        }
        endLine();
    }
}

void GridPrinter::printRecords(const TableDocument& document, long long firstNumber) {
    for (int record = 0; record < document.rowCount(); ++record) {
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            if (i > 0)
                buffer_ += '\t';
            const int c = shown_[i];
            if (c == grid_.numberColumn()) {
                // A 64-bit number takes at most 20 characters with its sign, so the conversion
                // cannot run out of room.
                char digits[24];
                buffer_.append(
                    digits,
                    std::to_chars(digits, digits + sizeof digits, firstNumber + record).ptr);
                continue;
            }
            // A column without a document field stays empty, but its tab is already written, so
            // later cells keep their places.
            const int column = grid_.documentColumn(c);
            if (column < 0 || column >= document.columnCount())
                continue;
            const CellValue value = document.cell(record, column);
            // Only a text can hold what needs escaping; the other kinds are
            // written as they show.
            if (value.kind == CellValue::Kind::Text)
                appendEscaped(buffer_, value.bytes);
            else
                appendCellText(buffer_, value);
        }
        endLine();
    }
}

// The temporary printer is destroyed at the end of this statement, which writes out the last
// lines.
void printGrid(const Grid& grid, std::FILE* out) {
    GridPrinter(grid, out).printRows(0, grid.rows());
}

} // namespace morvane
