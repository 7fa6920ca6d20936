#include "grid/grid.h"

#include "common/leadingnumber.h"
#include "common/workthread.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <new>
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <charconv>
#include <cstring>
#include <numeric>
#include <utility>

namespace morvane {

namespace {

// Blocks start small, for the many small grids, and grow to this size.
constexpr std::size_t FirstBlockSize = std::size_t(1) << 16;
constexpr std::size_t BlockSize = std::size_t(1) << 21;

void putVarint(std::string& out, std::size_t v) {
    while (v >= 0x80) {
        out += char((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += char(v);
}

std::size_t getVarint(const char*& p) {
    std::size_t v = 0;
    int shift = 0;
    for (;;) {
        auto b = static_cast<unsigned char>(*p++);
        v |= std::size_t(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
        shift += 7;
    }
}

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

} // namespace

void Grid::RowBuilder::add(std::string_view utf8) {
    putVarint(bytes_, utf8.size());
    bytes_.append(utf8);
    ++cells_;
}

void Grid::RowBuilder::endCell() {
    const std::size_t size = bytes_.size() - cellStart_ - 1;
    if (size < 0x80) {
        bytes_[cellStart_] = char(size);
    } else {
        std::string length;
        putVarint(length, size);
        bytes_.replace(cellStart_, 1, length);
    }
    ++cells_;
}

namespace {

// Large blocks are asked for in huge pages where the system offers them: a
// million rows fill them with a few dozen page faults instead of tens of
// thousands.
constexpr std::size_t HugePage = std::size_t(2) << 20;

char* allocateBlock(std::size_t size) {
#ifdef __linux__
    if (size >= HugePage && size % HugePage == 0) {
        if (void* p = std::aligned_alloc(HugePage, size)) {
            madvise(p, size, MADV_HUGEPAGE);
            return static_cast<char*>(p);
        }
    }
#endif
    auto* p = static_cast<char*>(std::malloc(size));
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

void Grid::FreeBlock::operator()(char* block) const {
    std::free(block);
}

// While a large table is appended, the next block is allocated and its pages
// faulted in on another thread: the system clears every page it hands out, a
// sixth of the time of filling a million rows, and the appending thread need
// not wait for it. The thread only ever touches the block it made.
struct Grid::BlockReserve {
    char* block = nullptr;
    Worker maker{[this] {
        try {
            char* b = allocateBlock(BlockSize);
            for (std::size_t at = 0; at < BlockSize; at += 4096)
                b[at] = 0;
            block = b;
        } catch (const std::bad_alloc&) {
            // The appending thread allocates for itself.
        }
    }};

    ~BlockReserve() {
        try {
            maker.join();
        } catch (...) {
            // Nothing is raised: the maker keeps its failures to itself.
        }
        std::free(block);
    }
    char* take() {
        maker.join();
        return std::exchange(block, nullptr);
    }
};

Grid::Grid() : rows_(2, nullptr), records_(2, -1) {}

Grid::~Grid() = default;

const char* Grid::store(std::string_view head, std::string_view body) {
    const std::size_t need = head.size() + body.size();
    if (blocks_.empty() || blockUsed_ + need > blockSize_) {
        const std::size_t grown =
            blocks_.empty() ? FirstBlockSize : std::min(BlockSize, blockSize_ * 2);
        blockSize_ = std::max(grown, need);
        char* block = nullptr;
        if (reserve_ && blockSize_ == BlockSize)
            block = reserve_->take();
        reserve_.reset();
        // Left uninitialised: only the bytes written reach memory.
        blocks_.push_back(
            std::unique_ptr<char[], FreeBlock>(block ? block : allocateBlock(blockSize_)));
        blockUsed_ = 0;
        if (bulkFrom_ >= 0 && blockSize_ == BlockSize)
            reserve_ = std::make_unique<BlockReserve>();
    }
    char* p = blocks_.back().get() + blockUsed_;
    if (!head.empty())
        std::memcpy(p, head.data(), head.size());
    if (!body.empty())
        std::memcpy(p + head.size(), body.data(), body.size());
    blockUsed_ += need;
    storedBytes_ += need;
    return p;
}

std::size_t Grid::blobSize(const char* blob) {
    if (!blob)
        return 0;
    const char* p = blob;
    std::size_t n = getVarint(p);
    for (std::size_t i = 0; i < n; ++i)
        p += getVarint(p);
    return std::size_t(p - blob);
}

void Grid::writeRow(int row, const std::vector<std::string_view>& cells) {
    std::string head;
    putVarint(head, cells.size());
    std::string body;
    for (auto c : cells) {
        putVarint(body, c.size());
        body.append(c);
    }
    wastedBytes_ += blobSize(rows_[row]);
    rows_[row] = store(head, body);
    compactIfWasteful();
}

void Grid::compactIfWasteful() {
    // Rewritten rows leave their old bytes behind; copy the live rows into
    // fresh blocks once the waste outweighs them.
    if (wastedBytes_ < (std::size_t(1) << 24) || wastedBytes_ < storedBytes_ / 2)
        return;
    auto old = std::move(blocks_);
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
    storedBytes_ = wastedBytes_ = 0;
    for (auto& blob : rows_)
        if (blob)
            blob = store({}, std::string_view(blob, blobSize(blob)));
}

void Grid::appendRow(const RowBuilder& row, int record) {
    std::string head;
    putVarint(head, std::size_t(row.cells_));
    rows_.push_back(store(head, row.bytes_));
    records_.push_back(record);
    if (listener_ && visible_ && bulkFrom_ < 0)
        listener_->gridRowsAppended(rows() - 1, rows() - 1);
}

void Grid::setRowTag(int row, qint64 tag) {
    if (row < 0 || row >= rows())
        return;
    if (tags_.size() <= std::size_t(row))
        tags_.resize(std::size_t(row) + 1, -1);
    tags_[std::size_t(row)] = tag;
}

void Grid::beginBulkAppend() {
    bulkFrom_ = rows();
}

void Grid::endBulkAppend() {
    const int first = bulkFrom_;
    bulkFrom_ = -1;
    if (listener_ && visible_ && first >= 0 && first < rows())
        listener_->gridRowsAppended(first, rows() - 1);
}

void Grid::setRows(int rows) {
    rows = std::max(rows, 0);
    for (int r = rows; r < this->rows(); ++r)
        wastedBytes_ += blobSize(rows_[r]);
    rows_.resize(std::size_t(rows), nullptr);
    records_.resize(std::size_t(rows), -1);
    if (rowHeights_.size() > rows_.size())
        rowHeights_.resize(rows_.size());
    if (tags_.size() > rows_.size())
        tags_.resize(rows_.size());
    notifyReset();
}

void Grid::reserveRows(int rows) {
    rows_.reserve(std::size_t(std::max(rows, 0)));
    records_.reserve(std::size_t(std::max(rows, 0)));
}

void Grid::setCols(int cols) {
    cols = std::max(cols, 0);
    if (cols < cols_) {
        // Dropped cells must not come back when the grid grows again.
        for (int r = 0; r < rows(); ++r) {
            const char* p = rows_[std::size_t(r)];
            if (!p || getVarint(p) <= std::size_t(cols))
                continue;
            std::vector<std::string_view> cells;
            for (int c = 0; c < cols; ++c)
                cells.push_back(cell(r, c));
            writeRow(r, cells);
        }
    }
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

std::string_view Grid::cell(int row, int col) const {
    if (row < 0 || row >= rows() || col < 0 || col >= cols_)
        return {};
    const char* p = rows_[std::size_t(row)];
    if (!p)
        return {};
    std::size_t n = getVarint(p);
    if (std::size_t(col) >= n)
        return {};
    for (int i = 0; i < col; ++i)
        p += getVarint(p);
    std::size_t len = getVarint(p);
    return {p, len};
}

void Grid::rowCells(int row, std::vector<std::string_view>& cells) const {
    cells.assign(std::size_t(cols_), {});
    if (row < 0 || row >= rows() || !rows_[std::size_t(row)])
        return;
    const char* p = rows_[std::size_t(row)];
    const std::size_t n = std::min(getVarint(p), std::size_t(cols_));
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t len = getVarint(p);
        cells[c] = {p, len};
        p += len;
    }
}

QString Grid::textMatrix(int row, int col) const {
    std::string_view v = cell(row, col);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void Grid::setTextMatrix(int row, int col, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    setCell(row, col, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void Grid::setCell(int row, int col, std::string_view utf8) {
    if (row < 0 || row >= rows() || col < 0 || col >= cols_)
        return;
    // The new text may point into the grid itself: copy it first.
    const std::string text(utf8);
    const int count = std::max(col + 1, cols_);
    std::vector<std::string_view> cells(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c)
        cells[std::size_t(c)] = c == col ? std::string_view(text) : cell(row, c);
    while (!cells.empty() && cells.back().empty())
        cells.pop_back();
    writeRow(row, cells);
    notifyCell(row, col);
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
    if (rowHeights_.size() <= std::size_t(row))
        rowHeights_.resize(std::size_t(row) + 1, -1);
    rowHeights_[std::size_t(row)] = std::max(twips, 0);
    notifyGeometry();
}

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
    topRow_ = std::clamp(row, fixedRows_, std::max(fixedRows_, rows() - 1));
    notifyGeometry();
}

namespace {

// The scratch arrays of a sort: left uninitialised (every element is written
// before it is read) and, when large, in huge pages, which spares the tens of
// thousands of page faults that a million rows' keys would otherwise cost.
template <typename T> class Scratch {
public:
    explicit Scratch(std::size_t n)
        : data_(reinterpret_cast<T*>(allocateBlock(roundedSize(n * sizeof(T))))) {}
    ~Scratch() { std::free(data_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* get() const { return data_; }

private:
    static std::size_t roundedSize(std::size_t bytes) {
        bytes = std::max<std::size_t>(bytes, 1);
        return bytes < HugePage ? bytes : (bytes + HugePage - 1) / HugePage * HugePage;
    }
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
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

// A least-significant-digit radix sort: passes from the lowest digit to the
// highest each order the keys by one digit, keeping the order of keys with
// equal digits, so that in the end the keys are sorted by their whole value
// with equal keys in their rows' order. Digits of 11 bits keep the buckets
// being written in the cache. The counts of every digit are taken in one read
// of the keys, and a digit that all keys share is skipped. The sorted keys end
// in keys or in spare; the one they are in is returned.
constexpr int DigitBits = 11;
constexpr std::size_t DigitValues = std::size_t(1) << DigitBits;
constexpr std::uint64_t DigitMask = DigitValues - 1;

template <typename Key, std::size_t Digits, typename DigitOf>
Key* radixSort(Key* keys, Key* spare, std::size_t n, DigitOf digitOf) {
    std::vector<std::array<std::uint32_t, DigitValues>> counts(Digits);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t d = 0; d < Digits; ++d)
            ++counts[d][digitOf(keys[i], d)];
    for (std::size_t d = 0; d < Digits; ++d) {
        std::array<std::uint32_t, DigitValues>& c = counts[d];
        if (c[digitOf(keys[0], d)] == n)
            continue;
        std::uint32_t sum = 0;
        for (std::uint32_t& count : c) {
            const std::uint32_t here = count;
            count = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i)
            spare[c[digitOf(keys[i], d)]++] = keys[i];
        std::swap(keys, spare);
    }
    return keys;
}

constexpr std::size_t DigitsOf64 = (64 + DigitBits - 1) / DigitBits;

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

// Reads the n keys of a sort, key(i) for each, and meanwhile has the pages of
// the sort's second array faulted in. A large grid's keys are read by two
// threads, each half of them, for the cells lie in memory the cache has not
// seen and fresh pages cost as much as reading the cells.
template <typename ReadKey>
void readKeys(std::size_t n, void* spare, std::size_t keySize, const ReadKey& key) {
    auto half = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            key(i);
        auto* bytes = static_cast<char*>(spare);
        for (std::size_t at = from * keySize; at < to * keySize; at += 4096)
            bytes[at] = 0;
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

// After a sort the rows lie scattered in memory; reading their keys in row
// order waits on memory at every row unless the rows ahead are asked for early.
constexpr std::size_t PrefetchAhead = 16;

void Grid::prefetchRow(std::size_t row) const {
    if (row < rows_.size() && rows_[row])
        __builtin_prefetch(rows_[row]);
}

void Grid::sort(SortOrder order) {
    const int first = fixedRows_;
    if (first >= rows() - 1 || col_ < 0 || col_ >= cols_)
        return;
    const std::size_t n = rows_.size() - std::size_t(first);
    const bool descending =
        order == SortOrder::NumericDescending || order == SortOrder::TextDescendingNoCase;
    // The rows in their new order go into whichever key array the sort left
    // free: it is larger than they need.
    auto reorder = [&](const auto* sortedKeys, void* freeArray) {
        auto** sorted = static_cast<const char**>(freeArray);
        for (std::size_t i = 0; i < n; ++i)
            sorted[i] = rows_[std::size_t(first) + sortedKeys[i].row];
        std::copy(sorted, sorted + n, rows_.begin() + first);
        auto* records = static_cast<int*>(freeArray);
        for (std::size_t i = 0; i < n; ++i)
            records[i] = records_[std::size_t(first) + sortedKeys[i].row];
        std::copy(records, records + n, records_.begin() + first);
        if (tags_.size() > std::size_t(first)) {
            tags_.resize(rows_.size(), -1);
            const std::vector<qint64> before(tags_.begin() + first, tags_.end());
            for (std::size_t i = 0; i < n; ++i)
                tags_[std::size_t(first) + i] = before[sortedKeys[i].row];
        }
    };

    if (order == SortOrder::NumericAscending || order == SortOrder::NumericDescending) {
        Scratch<NumericKey> keys(n), spare(n);
        readKeys(n, spare.get(), sizeof(NumericKey), [&](std::size_t i) {
            prefetchRow(first + i + PrefetchAhead);
            const std::uint64_t bits = orderedBits(leadingNumber(cell(first + int(i), col_)));
            keys.get()[i] = {descending ? ~bits : bits, std::uint32_t(i)};
        });
        NumericKey* byValue = radixSort<NumericKey, DigitsOf64>(
            keys.get(), spare.get(), n, [](const NumericKey& k, std::size_t d) {
                return (k.bits >> (d * DigitBits)) & DigitMask;
            });
        reorder(byValue, byValue == keys.get() ? spare.get() : keys.get());
    } else {
        // Texts that differ within their first 16 bytes, or that end there,
        // are ordered by their keys alone: the bytes, then the length (the
        // shorter is a prefix of the other). Longer texts with the same first
        // bytes share a length key and are compared whole afterwards.
        constexpr std::uint32_t Longer = 17;
        Scratch<TextKey> keys(n), spare(n);
        readKeys(n, spare.get(), sizeof(TextKey), [&](std::size_t i) {
            prefetchRow(first + i + PrefetchAhead);
            const std::string_view text = cell(first + int(i), col_);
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
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && byText[j].head == byText[i].head && byText[j].tail == byText[i].tail &&
                   byText[j].size == byText[i].size)
                ++j;
            if (j - i > 1 && byText[i].size == longer)
                std::stable_sort(byText + i, byText + j, [&](const TextKey& a, const TextKey& b) {
                    const int c = compareNoCase(cell(first + int(a.row), col_),
                                                cell(first + int(b.row), col_));
                    return descending ? c > 0 : c < 0;
                });
            i = j;
        }
        reorder(byText, byText == keys.get() ? spare.get() : keys.get());
    }
    notifyReset();
}

bool Grid::removeItem(int row) {
    if (row < 0 || row >= rows())
        return false;
    wastedBytes_ += blobSize(rows_[std::size_t(row)]);
    rows_.erase(rows_.begin() + row);
    records_.erase(records_.begin() + row);
    if (std::size_t(row) < rowHeights_.size())
        rowHeights_.erase(rowHeights_.begin() + row);
    if (std::size_t(row) < tags_.size())
        tags_.erase(tags_.begin() + row);
    notifyReset();
    return true;
}

void Grid::keepRows(const std::vector<bool>& keep) {
    std::size_t to = std::size_t(std::min(fixedRows_, rows()));
    for (std::size_t from = to; from < rows_.size(); ++from) {
        if (from < keep.size() && !keep[from]) {
            wastedBytes_ += blobSize(rows_[from]);
            continue;
        }
        if (to < rowHeights_.size())
            rowHeights_[to] = from < rowHeights_.size() ? rowHeights_[from] : -1;
        records_[to] = records_[from];
        if (to < tags_.size())
            tags_[to] = from < tags_.size() ? tags_[from] : -1;
        rows_[to++] = rows_[from];
    }
    rows_.resize(to);
    records_.resize(to);
    if (rowHeights_.size() > to)
        rowHeights_.resize(to);
    if (tags_.size() > to)
        tags_.resize(to);
    notifyReset();
}

void Grid::numberRows(int col) {
    if (col < 0 || col >= cols_)
        return;
    std::string body;
    char number[24];
    for (int r = fixedRows_; r < rows(); ++r) {
        const auto end = std::to_chars(number, number + sizeof number, r - fixedRows_ + 1).ptr;
        const std::string_view text(number, std::size_t(end - number));
        const char* blob = rows_[std::size_t(r)];
        const char* p = blob;
        const std::size_t count = p ? getVarint(p) : 0;
        if (std::size_t(col) >= count) {
            setCell(r, col, text);
            continue;
        }
        // The row's bytes around the cell are copied as they are.
        const char* cellStart = p;
        for (int c = 0; c < col; ++c)
            cellStart += getVarint(cellStart);
        const char* textStart = cellStart;
        const std::size_t length = getVarint(textStart);
        if (std::string_view(textStart, length) == text)
            continue;
        const char* cellEnd = textStart + length;
        const std::size_t size = blobSize(blob);
        const std::size_t tail = std::size_t(blob + size - cellEnd);
        std::string cell;
        putVarint(cell, text.size());
        cell.append(text);
        if (cell.size() <= std::size_t(cellEnd - cellStart)) {
            // No longer than before (numbers only shrink when rows go): the
            // row is rewritten where it stands, without new memory.
            char* at = const_cast<char*>(cellStart);
            std::memmove(at + cell.size(), cellEnd, tail);
            std::memcpy(at, cell.data(), cell.size());
            wastedBytes_ += std::size_t(cellEnd - cellStart) - cell.size();
            continue;
        }
        body.assign(p, cellStart);
        body.append(cell);
        body.append(cellEnd, tail);
        std::string head;
        putVarint(head, count);
        wastedBytes_ += size;
        rows_[std::size_t(r)] = store(head, body);
    }
    compactIfWasteful();
    notifyReset();
}

void Grid::setVisible(bool visible) {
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
