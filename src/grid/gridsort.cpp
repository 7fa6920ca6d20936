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

// The scratch arrays of a sort: left uninitialised (every element is written
// before it is read), taken from the system at once, which spares the tens of
// thousands of page faults that a million rows' keys would otherwise cost, in
// the pages it has at hand (see allocateColumnBytes); the blocks of an
// earlier sort are taken again.
template <typename T> class Scratch {
public:
    explicit Scratch(std::size_t n)
        : bytes_(std::max<std::size_t>(n * sizeof(T), 1)),
          data_(static_cast<T*>(allocateColumnBytes(bytes_, ColumnPages::AtHand))) {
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
// passes of a sort stay in the cache instead of chasing every cell. Ties
// keep the rows' order, as a stable sort does.
struct __attribute__((packed)) SortKey {
    std::uint64_t bits; // ordered as unsigned integers order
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

// A text's key at a level: its 7 bytes from 7 * level on, ASCII letters
// folded, packed big-endian above a last byte that holds how many bytes the
// text has from there, up to 8. A text that ends within the 7 bytes is padded
// with zero bytes and its count is smaller than a longer one's, so comparing
// two keys compares the texts there as a byte-by-byte comparison does, the
// shorter first when one is the start of the other. Texts whose keys are
// equal and whose last byte is 8 both go on, and the next level tells them
// apart. Bytes other than ASCII letters, those of Chinese texts among them,
// compare as they are: UTF-8 orders as the code points do.
constexpr std::size_t LevelBytes = 7;
constexpr std::uint64_t GoesOn = LevelBytes + 1;

std::uint64_t levelKey(std::string_view text, std::size_t level) {
    const std::size_t at = level * LevelBytes;
    const std::size_t left = text.size() > at ? text.size() - at : 0;
    if (left == 0)
        return 0;
    return foldedBytes(text.data() + at, std::min(left, LevelBytes)) |
           std::min<std::uint64_t>(left, GoesOn);
}

// Sorts keys by their bits, equal bits in their order, with spare as large;
// returns the one the sorted keys are in.
SortKey* sortKeys(SortKey* keys, SortKey* spare, std::size_t n) {
    // Below this, a comparison sort of a few keys beats the passes of a radix
    // sort over all its digits' buckets. Rows are unique, so ordering equal
    // bits by row keeps them in their order.
    constexpr std::size_t RadixFrom = 1024;
    if (n < RadixFrom) {
        std::sort(keys, keys + n, [](const SortKey& x, const SortKey& y) {
            return x.bits != y.bits ? x.bits < y.bits : x.row < y.row;
        });
        return keys;
    }
    return radixSort<SortKey, DigitsOf64>(keys, spare, n, [](const SortKey& k, std::size_t d) {
        return (k.bits >> (d * DigitBits)) & DigitMask;
    });
}

// Runs part(from, to) over the n items of a sort: a large grid's in two
// halves, each on a thread.
template <typename Part> void inHalves(std::size_t n, const Part& part) {
    constexpr std::size_t TwoThreadsFrom = 1 << 16;
    if (n < TwoThreadsFrom) {
        part(0, n);
        return;
    }
    Worker second([&] { part(n / 2, n); });
    part(0, n / 2);
    second.join();
}

// Reads the n keys of a sort, key(i) for each. Rows whose order is not their
// records' (after an earlier sort, say) read from all over the document:
// each row's cell is asked for a few rows ahead (fetchCell), and then what
// the cell points at (fetchText), so that many reads from memory are under
// way at once instead of one after the other.
template <typename ReadKey, typename FetchCell, typename FetchText>
void readKeys(std::size_t n, const ReadKey& key, const FetchCell& fetchCell,
              const FetchText& fetchText) {
    constexpr std::size_t CellsAhead = 128;
    constexpr std::size_t TextsAhead = 64;
    inHalves(n, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (i + CellsAhead < to)
                fetchCell(i + CellsAhead);
            if (i + TextsAhead < to)
                fetchText(i + TextsAhead);
            key(i);
        }
    });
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

void Grid::sort(SortOrder order) {
    const int first = fixedRows_;
    if (first >= rows() - 1 || col_ < 0 || col_ >= cols_)
        return;
    const std::size_t n = rows_.size() - std::size_t(first);
    const RowView* rows = rows_.data() + first;
    const int col = col_;
    const bool descending =
        order == SortOrder::NumericDescending || order == SortOrder::TextDescendingNoCase;
    const std::uint64_t flip = descending ? ~std::uint64_t(0) : 0;
    const int column = documentColumn(col);
    auto fetchCell = [&](std::size_t i) {
        if (column >= 0)
            document_->prefetchCell(rows[i].record, column);
    };
    Scratch<SortKey> keys(n), spare(n);
    SortKey* sorted = keys.get();

    if (order == SortOrder::NumericAscending || order == SortOrder::NumericDescending) {
        readKeys(
            n,
            [&](std::size_t i) {
                thread_local std::string scratch;
                const std::uint64_t bits = orderedBits(numberKey(rows[i], col, scratch));
                keys.get()[i] = {bits ^ flip, std::uint32_t(i)};
            },
            fetchCell, [](std::size_t) {});
        sorted = sortKeys(keys.get(), spare.get(), n);
        SortKey* byValue = sorted;
        // Values that differ only past the digits shown read as one number:
        // such rows keep their order, as equal keys do.
        std::string a, b;
        auto value = [&](const SortKey& k) { return fromOrderedBits(k.bits ^ flip); };
        auto showsSame = [&](const SortKey& x, const SortKey& y) {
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
                          [](const SortKey& x, const SortKey& y) { return x.row < y.row; });
            i = j;
        }
    } else {
        // The texts are sorted by their first level's keys; each run of rows
        // whose texts are equal so far and go on is sorted again by its next
        // level's, until every text in it has ended or differs.
        //
        // Rows that show most of the document's records (two in three at
        // least) in another order than theirs (after an earlier sort, say)
        // would read the texts from all over the document. Then each
        // record's first key is made beforehand, reading the document from
        // start to end, into the spare keys' room (8 bytes a record), and the
        // rows take their records' keys from there; rows that show a text of
        // their own are keyed by it.
        const std::size_t records = column >= 0 ? std::size_t(document_->rowCount()) : 0;
        const bool byRecord = column >= 0 && col != numberColumn_ &&
                              records * sizeof(std::uint64_t) <= n * sizeof(SortKey);
        auto* recordKeys = reinterpret_cast<unsigned char*>(spare.get());
        auto recordKey = [&](std::size_t record) {
            std::uint64_t key = 0;
            std::memcpy(&key, recordKeys + record * sizeof key, sizeof key);
            return key;
        };
        if (byRecord) {
            inHalves(records, [&](std::size_t from, std::size_t to) {
                std::string scratch;
                for (std::size_t r = from; r < to; ++r) {
                    const std::uint64_t key =
                        levelKey(documentText(int(r), column, scratch), 0) ^ flip;
                    std::memcpy(recordKeys + r * sizeof key, &key, sizeof key);
                }
            });
        }
        auto fetchText = [&](std::size_t i) {
            if (column < 0 || byRecord)
                return;
            const CellValue value = document_->cell(rows[i].record, column);
            if (!value.bytes.empty())
                prefetchLine(value.bytes.data());
        };
        readKeys(
            n,
            [&](std::size_t i) {
                thread_local std::string scratch;
                const RowView& row = rows[i];
                const std::uint64_t key = byRecord && row.record >= 0 &&
                                                  std::size_t(row.record) < records &&
                                                  !ownText(row, col)
                                              ? recordKey(std::size_t(row.record))
                                              : levelKey(textKey(row, col, scratch), 0) ^ flip;
                keys.get()[i] = {key, std::uint32_t(i)};
            },
            [&](std::size_t i) {
                if (byRecord) {
                    const int record = rows[i].record;
                    if (record >= 0 && std::size_t(record) < records)
                        prefetchLine(recordKeys + std::size_t(record) * sizeof(std::uint64_t));
                } else {
                    fetchCell(i);
                }
            },
            fetchText);
        sorted = sortKeys(keys.get(), spare.get(), n);
        SortKey* other = sorted == keys.get() ? spare.get() : keys.get();
        // The runs that go on are sorted level by level. Rows of a run are in
        // their order (the sorts keep it), which the sorts of its next level
        // keep again.
        auto goesOn = [&](const SortKey& k) { return ((k.bits ^ flip) & 0xFF) == GoesOn; };
        struct Run {
            std::size_t from, to;
        };
        std::vector<Run> runs, next;
        auto findRuns = [&](std::size_t from, std::size_t to, std::vector<Run>& found) {
            for (std::size_t i = from; i < to;) {
                std::size_t j = i + 1;
                while (j < to && sorted[j].bits == sorted[i].bits)
                    ++j;
                if (j - i > 1 && goesOn(sorted[i]))
                    found.push_back({i, j});
                i = j;
            }
        };
        findRuns(0, n, runs);
        // A level whose runs hold many of the rows (all dates of a month,
        // say, or the few texts that a column repeats) takes every record's
        // key at that level in the document's order, as above, into the
        // room the runs are sorted with, before they are.
        std::string scratch;
        for (std::size_t level = 1; !runs.empty(); ++level) {
            std::size_t inRuns = 0;
            for (const Run& run : runs)
                inRuns += run.to - run.from;
            const bool levelByRecord = byRecord && inRuns >= n / 8;
            auto* levelKeys = reinterpret_cast<unsigned char*>(other);
            if (levelByRecord)
                inHalves(records, [&](std::size_t from, std::size_t to) {
                    std::string text;
                    for (std::size_t r = from; r < to; ++r) {
                        const std::uint64_t key =
                            levelKey(documentText(int(r), column, text), level) ^ flip;
                        std::memcpy(levelKeys + r * sizeof key, &key, sizeof key);
                    }
                });
            for (const Run& run : runs)
                for (std::size_t i = run.from; i < run.to; ++i) {
                    SortKey& k = sorted[i];
                    const RowView& row = rows[k.row];
                    if (levelByRecord && row.record >= 0 && std::size_t(row.record) < records &&
                        !ownText(row, col))
                        std::memcpy(&k.bits, levelKeys + std::size_t(row.record) * sizeof k.bits,
                                    sizeof k.bits);
                    else
                        k.bits = levelKey(textKey(row, col, scratch), level) ^ flip;
                }
            next.clear();
            for (const Run& run : runs) {
                const std::size_t size = run.to - run.from;
                const SortKey* in = sortKeys(sorted + run.from, other + run.from, size);
                if (in != sorted + run.from)
                    std::copy(in, in + size, sorted + run.from);
                findRuns(run.from, run.to, next);
            }
            std::swap(runs, next);
        }
    }
    // The rows in their new order are put together in the keys' array that
    // the sort is done with, as large, before they are copied back: a sort
    // takes no more memory than its keys.
    static_assert(sizeof(RowView) <= sizeof(SortKey));
    auto* moved = reinterpret_cast<unsigned char*>(sorted == keys.get() ? spare.get() : keys.get());
    inHalves(n, [&](std::size_t from, std::size_t to) {
        constexpr std::size_t Ahead = 64;
        for (std::size_t i = from; i < to; ++i) {
            if (i + Ahead < to)
                prefetchLine(&rows[sorted[i + Ahead].row]);
            std::memcpy(moved + i * sizeof(RowView), &rows[sorted[i].row], sizeof(RowView));
        }
    });
    inHalves(n, [&](std::size_t from, std::size_t to) {
        std::memcpy(static_cast<void*>(rows_.data() + first + from), moved + from * sizeof(RowView),
                    (to - from) * sizeof(RowView));
    });
    notifyReset();
}

} // namespace morvane
