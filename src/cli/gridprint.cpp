#include "cli/gridprint.h"

#include "grid/grid.h"

#include <string>

namespace morvane {

void printGrid(const Grid& grid, std::FILE* out) {
    std::string line;
    for (int r = 0; r < grid.rows(); ++r) {
        line.clear();
        bool first = true;
        for (int c = 0; c < grid.cols(); ++c) {
            if (grid.colWidth(c) == 0)
                continue;
            if (!first)
                line += '\t';
            first = false;
            for (char ch : grid.cell(r, c)) {
                switch (ch) {
                case '\\':
                    line += "\\\\";
                    break;
                case '\t':
                    line += "\\t";
                    break;
                case '\r':
                    line += "\\r";
                    break;
                case '\n':
                    line += "\\n";
                    break;
                default:
                    line += ch;
                }
            }
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
}

} // namespace morvane
