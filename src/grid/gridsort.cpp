// The header sort of the grid: the rows below the fixed rows ordered by the
// leading number or the text each cell shows, stable, in a few passes over
// compact keys.

#include "common/cellcolumns.h"
#include "common/cellvalue.h"
#include "common/leadingnumber.h"
#include "common/radixsort.h"
#include "common/workthread.h"
#include "grid/grid.h"
#include "records/tabledocument.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace morvane {

namespace {

// Letter case is ignored for ASCII letters; other characters compare by code
// point (UTF-8 bytes order as their code points do).
int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The scratch arrays of a sort: left uninitialised (every element is written
// before it is read), taken from the system at once and, when large, in huge
// pages, which spares the tens of thousands of page faults that a million
// rows' keys would otherwise cost.
template <typename T> class Scratch {
public:
    explicit Scratch(std::size_t n)
        : bytes_(std::max<std::size_t>(n * sizeof(T), 1)),
          data_(static_cast<T*>(allocateColumnBytes(bytes_))) {
        prefaultColumnBytes(data_, bytes_);
    }
    ~Scratch() { freeColumnBytes(data_, bytes_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* get() const { return data_; }

private:
    std::size_t bytes_;
    T* data_;
};

// Sort keys live in one contiguous array beside the row number, so the
// comparisons of a sort stay in the cache instead of chasing every cell. Ties
// keep the rows' order, as a stable sort does.
struct __attribute__((packed)) NumericKey {
    std::uint64_t bits; // the value, ordered as unsigned integers order
    std::uint32_t row;
};

// A double as an integer that orders as the doubles do (0 and -0 alike).
std::uint64_t orderedBits(double value) {
    if (value == 0)
        value = 0;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

double fromOrderedBits(std::uint64_t bits) {
    return std::bit_cast<double>((bits >> 63) ? bits & ~(std::uint64_t(1) << 63) : ~bits);
}

// The first 16 bytes of a text with ASCII letters folded, packed big-endian so
// that comparing the integers compares the bytes; the full texts are compared
// only when those bytes are equal and a text is longer.
struct TextKey {
    std::uint64_t head;
    std::uint64_t tail;
    std::uint32_t size;
    std::uint32_t row;
};

// Up to 8 bytes of a text, upper-case ASCII letters made lower case all at
// once: a byte below 0x80 whose low seven bits lie from 'A' to 'Z' gains 0x20.
std::uint64_t foldedBytes(const char* text, std::size_t size) {
    std::uint64_t bytes = 0;
    if (size > 0) // an empty cell has no bytes to point at
        std::memcpy(&bytes, text, std::min<std::size_t>(size, 8));
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t High = Ones * 0x80;
    const std::uint64_t low7 = bytes & ~High;
    const std::uint64_t atLeastA = low7 + Ones * (0x80 - 'A');
    const std::uint64_t aboveZ = low7 + Ones * (0x80 - 'Z' - 1);
    const std::uint64_t upper = atLeastA & ~aboveZ & ~bytes & High;
    bytes |= upper >> 2;
    if constexpr (std::endian::native == std::endian::little)
        bytes = __builtin_bswap64(bytes);
    return bytes;
}

// Reads the n keys of a sort, key(i) for each; a large grid's keys are read
// by two threads, each half of them.
template <typename ReadKey> void readKeys(std::size_t n, const ReadKey& key) {
    auto half = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            key(i);
    };
    constexpr std::size_t TwoThreadsFrom = 1 << 16;
    if (n < TwoThreadsFrom) {
        half(0, n);
        return;
    }
    Worker second([&] { half(n / 2, n); });
    half(0, n / 2);
    second.join();
}

} // namespace

double Grid::numberKey(const RowView& row, int col, std::string& scratch) const {
    if (const auto* own = ownText(row, col))
        return leadingNumber(std::string_view(**own));
    if (col == numberColumn_ && row.number >= 0)
        return row.number;
    const int column = documentColumn(col);
    if (row.record < 0 || column < 0)
        return 0;
    const CellValue value = document_->cell(row.record, column);
    switch (value.kind) {
    case CellValue::Kind::Null:
        return 0;
    case CellValue::Kind::Integer:
        return double(value.integer);
    case CellValue::Kind::Currency:
        return value.number();
    case CellValue::Kind::Double:
    case CellValue::Kind::Single:
        // Finer than the shown text; rows whose shown numbers are equal are
        // put back in their order after the sort.
        return value.real;
    case CellValue::Kind::Text:
        return leadingNumber(value.bytes);
    default:
        scratch.clear();
        appendCellText(scratch, value);
        return leadingNumber(std::string_view(scratch));
    }
}

std::string_view Grid::textKey(const RowView& row, int col, std::string& scratch) const {
    const std::size_t at = std::size_t(&row - rows_.data());
    return cell(int(at), col, scratch);
}

void Grid::reorderRows(const std::vector<std::uint32_t>& order) {
    const std::size_t first = std::size_t(fixedRows_);
    Scratch<RowView> sorted(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        sorted.get()[i] = rows_[first + order[i]];
    std::copy(sorted.get(), sorted.get() + order.size(), rows_.begin() + std::ptrdiff_t(first));
}

void Grid::sort(SortOrder order) {
    const int first = fixedRows_;
    if (first >= rows() - 1 || col_ < 0 || col_ >= cols_)
        return;
    const std::size_t n = rows_.size() - std::size_t(first);
    const RowView* rows = rows_.data() + first;
    const int col = col_;
    const bool descending =
        order == SortOrder::NumericDescending || order == SortOrder::TextDescendingNoCase;
    std::vector<std::uint32_t> sortedRows;
    sortedRows.reserve(n);
    prefaultColumnBytes(sortedRows.data(), n * sizeof(std::uint32_t));

    if (order == SortOrder::NumericAscending || order == SortOrder::NumericDescending) {
        Scratch<NumericKey> keys(n), spare(n);
        readKeys(n, [&](std::size_t i) {
            thread_local std::string scratch;
            const std::uint64_t bits = orderedBits(numberKey(rows[i], col, scratch));
            keys.get()[i] = {descending ? ~bits : bits, std::uint32_t(i)};
        });
        NumericKey* byValue = radixSort<NumericKey, DigitsOf64>(
            keys.get(), spare.get(), n, [](const NumericKey& k, std::size_t d) {
                return (k.bits >> (d * DigitBits)) & DigitMask;
            });
        // Values that differ only past the digits shown read as one number:
        // such rows keep their order, as equal keys do.
        std::string a, b;
        auto value = [&](const NumericKey& k) {
            return fromOrderedBits(descending ? ~k.bits : k.bits);
        };
        auto showsSame = [&](const NumericKey& x, const NumericKey& y) {
            const double u = value(x), v = value(y);
            if (!(std::abs(u - v) <= 1e-6 * std::max(std::abs(u), std::abs(v))))
                return false;
            const double shownU = leadingNumber(cell(first + int(x.row), col, a));
            const double shownV = leadingNumber(cell(first + int(y.row), col, b));
            return shownU == shownV;
        };
        for (std::size_t i = 0; i + 1 < n;) {
            std::size_t j = i + 1;
            bool mixed = false;
            while (j < n && (byValue[j].bits == byValue[j - 1].bits ||
                             (showsSame(byValue[j - 1], byValue[j]) && (mixed = true))))
                ++j;
            if (mixed)
                std::sort(byValue + i, byValue + j,
                          [](const NumericKey& x, const NumericKey& y) { return x.row < y.row; });
            i = j;
        }
        for (std::size_t i = 0; i < n; ++i)
            sortedRows.push_back(byValue[i].row);
    } else {
        // Texts that differ within their first 16 bytes, or that end there,
        // are ordered by their keys alone: the bytes, then the length (the
        // shorter is a prefix of the other). Longer texts with the same first
        // bytes share a length key and are compared whole afterwards.
        constexpr std::uint32_t Longer = 17;
        Scratch<TextKey> keys(n), spare(n);
        readKeys(n, [&](std::size_t i) {
            thread_local std::string scratch;
            const std::string_view text = textKey(rows[i], col, scratch);
            const std::size_t size = text.size();
            TextKey k{foldedBytes(text.data(), size),
                      size > 8 ? foldedBytes(text.data() + 8, size - 8) : 0,
                      std::min(std::uint32_t(size), Longer), std::uint32_t(i)};
            if (descending)
                k = {~k.head, ~k.tail, Longer - k.size, k.row};
            keys.get()[i] = k;
        });
        // Digit 0 is the length, then the tail's digits, then the head's.
        TextKey* byText = radixSort<TextKey, 1 + 2 * DigitsOf64>(
            keys.get(), spare.get(), n, [](const TextKey& k, std::size_t d) -> std::uint64_t {
                if (d == 0)
                    return k.size;
                const std::uint64_t word = d <= DigitsOf64 ? k.tail : k.head;
                return (word >> ((d - 1) % DigitsOf64 * DigitBits)) & DigitMask;
            });
        const std::uint32_t longer = descending ? 0 : Longer;
        std::string a, b;
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && byText[j].head == byText[i].head && byText[j].tail == byText[i].tail &&
                   byText[j].size == byText[i].size)
                ++j;
            if (j - i > 1 && byText[i].size == longer)
                std::stable_sort(byText + i, byText + j, [&](const TextKey& x, const TextKey& y) {
                    const int c =
                        compareNoCase(textKey(rows[x.row], col, a), textKey(rows[y.row], col, b));
                    return descending ? c > 0 : c < 0;
                });
            i = j;
        }
        for (std::size_t i = 0; i < n; ++i)
            sortedRows.push_back(byText[i].row);
    }
    reorderRows(sortedRows);
    notifyReset();
}

} // namespace morvane
