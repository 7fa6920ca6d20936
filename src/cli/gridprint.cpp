#include "cli/gridprint.h"

#include "grid/grid.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

namespace {

// The bytes written as a backslash and a letter, and that letter.
constexpr std::array<char, 256> escapes = [] {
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

} // namespace

void printGrid(const Grid& grid, std::FILE* out) {
    std::vector<int> shown;
    for (int c = 0; c < grid.cols(); ++c)
        if (grid.colWidth(c) != 0)
            shown.push_back(c);
    constexpr std::size_t FlushAt = 1 << 20;
    std::string buffer;
    buffer.reserve(FlushAt + 4096);
    std::string scratch;
    for (int r = 0; r < grid.rows(); ++r) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (i > 0)
                buffer += '\t';
            appendEscaped(buffer, grid.cell(r, shown[i], scratch));
        }
        buffer += '\n';
        if (buffer.size() >= FlushAt) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
}

} // namespace morvane
