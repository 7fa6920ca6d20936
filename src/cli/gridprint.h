#pragma once

#include <QString>
#include <cstdio>

namespace morvane {

class Grid;

// Writes a grid as morvane-cli prints it: one line per row, cells separated by a
// tab, hidden columns (width 0) left out, and backslash, tab, CR and LF inside a
// cell written as \\, \t, \r, \n. The cells are UTF-8 text already: the
// record browser shows a binary value as "0x" and its bytes in hexadecimal.
void printGrid(const Grid& grid, std::FILE* out);

} // namespace morvane
