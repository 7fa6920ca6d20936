#pragma once

#include "common/cellvalue.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace morvane {

// Memory for the large arrays of filled records. An array of megabytes is
// written once from start to end, and taking it from the system 4 KiB at a
// time costs more than writing it: such arrays are asked for in huge pages.
// A system short of free huge pages makes them first, which can take longer
// than the work the memory is for (tens of milliseconds for the keys of a
// million rows' sort on a virtual machine): the arrays of a short piece of
// work ask for the pages the system has at hand instead. Either kind of
// block, let go, is kept for the next array of its size.
enum class ColumnPages { Huge, AtHand };
void* allocateColumnBytes(std::size_t bytes, ColumnPages pages = ColumnPages::Huge);
void freeColumnBytes(void* at, std::size_t bytes);
// Takes the memory of bytes about to be written at once rather than page by
// page as they are first written.
void prefaultColumnBytes(void* at, std::size_t bytes);

// Asks the processor to start bringing the memory at an address into its
// cache, for a reader that knows a few steps ahead where it will read. GCC
// drops many a __builtin_prefetch as having no effect (one in a loop that
// does other work, or a block of two), so on x86-64 it is said in assembly.
inline void prefetchLine(const void* at) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
#else
    __builtin_prefetch(at);
#endif
}

template <class T> struct ColumnAllocator {
    using value_type = T; // NOLINT(readability-identifier-naming): the allocator's name
    ColumnAllocator() = default;
    template <class U> ColumnAllocator(const ColumnAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateColumnBytes(n * sizeof(T))); }
    void deallocate(T* at, std::size_t n) { freeColumnBytes(at, n * sizeof(T)); }
    friend bool operator==(ColumnAllocator, ColumnAllocator) { return true; }
};

template <class T> using ColumnBuffer = std::vector<T, ColumnAllocator<T>>;

// Room for n elements in all; with prefault, taken from the system at once
// because all of it will be written soon.
template <class T>
void reserveColumn(ColumnBuffer<T>& buffer, std::size_t n, bool prefault = true) {
    if (n <= buffer.capacity())
        return;
    buffer.reserve(n);
    if (prefault)
        prefaultColumnBytes(buffer.data() + buffer.size(), (n - buffer.size()) * sizeof(T));
}

// The bytes of texts, written once and never moved, one after the other
// without anything between them: a text's cell holds where its bytes start
// and how many there are. Blocks are only ever appended to, so that a reader
// goes on reading old texts while new ones are written beyond them. Only one
// thread writes.
class TextArena {
public:
    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    ~TextArena();

    // The 8 bytes a cell keeps of a text: the address of its bytes above the
    // lowest 16 bits, its length in them; a text of LongText bytes or more
    // has its length in the 8 bytes in front of it.
    std::uint64_t put(std::string_view bytes) {
        if (bytes.size() < LongText && bytes.size() <= free_) {
            char* at = next_;
            if (!bytes.empty())
                std::memcpy(at, bytes.data(), bytes.size());
            next_ += bytes.size();
            free_ -= bytes.size();
            return (std::uint64_t(std::uintptr_t(at)) << 16) | bytes.size();
        }
        return putSlow(bytes);
    }
    static std::string_view read(std::uint64_t word) {
        const auto* at = reinterpret_cast<const char*>(std::uintptr_t(word >> 16));
        std::size_t size = word & LongText;
        if (size == LongText) {
            std::uint64_t length = 0;
            std::memcpy(&length, at - sizeof length, sizeof length);
            size = std::size_t(length);
        }
        return {at, size};
    }

private:
    static constexpr std::size_t LongText = 0xFFFF;
    std::uint64_t putSlow(std::string_view bytes);
    char* newBlock(std::size_t bytes);

    struct Block {
        char* at;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    char* next_ = nullptr;
    std::size_t free_ = 0;
    std::size_t blockSize_ = 0; // of the last ordinary block: they grow
};

// One column of typed cells in 8 bytes each (the integer, the double's bits,
// or a text's place in the arena), a bit per cell for nulls, and the kind of
// its cells once for the column. A column whose cells are of several kinds
// (a date field holding a text that is no date, a text field holding bytes
// that are no UTF-8) keeps a kind per cell instead.
struct CellColumn {
    using Kind = CellValue::Kind;

    std::size_t size() const { return words.size(); }
    void reserve(std::size_t n, bool prefault = true) {
        reserveColumn(words, n, prefault);
        reserveColumn(nullBits, (n + 63) / 64, prefault);
        if (!kinds.empty())
            kinds.reserve(n);
    }
    // How many more cells fit before any of its arrays must grow.
    std::size_t room() const {
        std::size_t r = std::min(words.capacity(), nullBits.capacity() * 64) - words.size();
        if (!kinds.empty())
            r = std::min(r, kinds.capacity() - kinds.size());
        return r;
    }
    // Back to the first n cells.
    void truncate(std::size_t n);

    bool isNull(std::size_t row) const { return (nullBits[row / 64] >> (row % 64)) & 1; }
    Kind kindAt(std::size_t row) const {
        if (isNull(row))
            return Kind::Null;
        return kinds.empty() ? kind : kinds[row];
    }
    CellValue at(std::size_t row) const;
    // Asks the processor to start bringing in the cell's 8 bytes, for a
    // reader that goes through the rows out of their order and asks ahead.
    // The null bits and kinds, 64 or 8 times smaller, mostly stay cached.
    void prefetch(std::size_t row) const {
        if (row < words.size())
            prefetchLine(words.data() + row);
    }

    void pushNull() {
        const std::size_t row = words.size();
        if (row % 64 == 0)
            nullBits.push_back(0);
        nullBits.back() |= std::uint64_t(1) << (row % 64);
        words.push_back(0);
        if (!kinds.empty())
            kinds.push_back(Kind::Null);
    }
    void pushInteger(std::int64_t v, Kind k) { pushWord(std::uint64_t(v), k); }
    void pushReal(double v, Kind k) { pushWord(std::bit_cast<std::uint64_t>(v), k); }
    void pushBytes(std::string_view v, Kind k, TextArena& arena) { pushWord(arena.put(v), k); }
    void push(const CellValue& v, TextArena& arena) {
        if (v.isNull())
            pushNull();
        else
            pushWord(wordOf(v, arena), v.kind);
    }
    // Replaces cell row with v.
    void set(std::size_t row, const CellValue& v, TextArena& arena);

private:
    static std::uint64_t wordOf(const CellValue& v, TextArena& arena);
    void pushWord(std::uint64_t word, Kind k) {
        const std::size_t row = words.size();
        if (row % 64 == 0)
            nullBits.push_back(0);
        words.push_back(word);
        if (k != kind || !kinds.empty())
            noteKind(row, k);
    }
    // Cell row (already in words) is of kind k, which is not the column's.
    void noteKind(std::size_t row, Kind k);

    // NOLINTBEGIN(readability-identifier-naming): the column's parts, read by the table
    Kind kind = Kind::Null; // of every cell that is not null, until kinds holds them
    ColumnBuffer<std::uint64_t> words;
    ColumnBuffer<std::uint64_t> nullBits; // bit r % 64 of nullBits[r / 64]
    std::vector<Kind> kinds;              // empty while the column has one kind
    // NOLINTEND(readability-identifier-naming)
};

// Records held column by column: what a table document keeps, and what a
// record set appends to in bulk (Recordset::appendRecords). Every column
// has `rows` cells; rowIds[r] is record r's stored row (-1 where the store
// has none). Column i holds field i, or field fields[i] where fields are
// chosen (a reader that needs a few fields need not read the others).
struct CellColumns {
    std::vector<CellColumn> columns;
    std::vector<int> fields;
    ColumnBuffer<std::int64_t> rowIds;
    std::size_t rows = 0;
    std::shared_ptr<TextArena> arena = std::make_shared<TextArena>();

    // The records there is room for without growing.
    std::size_t capacity() const { return rowIds.capacity(); }
    void reserve(std::size_t n, bool prefault = true) {
        for (CellColumn& c : columns)
            c.reserve(n, prefault);
        reserveColumn(rowIds, n, prefault);
    }
    // Room before a record set appends the records it expects, or with a
    // limit (>= 0) the first of them. A reader in batches that made no room
    // for them gets room for all, taken from the system as it is written:
    // growing there by doubling would copy every column, in one batch.
    void reserveForAppend(std::size_t expected, std::int64_t limit) {
        const std::size_t wanted =
            rows + (limit < 0 ? expected : std::min(expected, std::size_t(limit)));
        if (limit < 0)
            reserve(wanted);
        else if (capacity() < wanted)
            reserve(rows + expected, /*prefault=*/false);
    }
    // Records are appended in small batches, and every column and the stored
    // rows double their room at the same record count: all of them in one
    // batch, which takes as long as copying the whole table. This grows, ahead
    // of need, the one array with the least room, when fewer than `horizon`
    // records fit in it, so that the growth is spread over as many batches as
    // there are arrays. False when none was that short of room.
    bool growOneAhead(std::size_t horizon) {
        CellColumn* tightest = nullptr;
        std::size_t least = rowIds.capacity() - rowIds.size();
        for (CellColumn& c : columns)
            if (c.room() < least) {
                least = c.room();
                tightest = &c;
            }
        if (least >= horizon)
            return false;
        // Twice the room, as growing by itself would: the arrays keep the
        // sizes of each other, and of the blocks let go before.
        const std::size_t n = std::max(2 * (rows + least), rows + horizon);
        if (tightest)
            tightest->reserve(n);
        else
            reserveColumn(rowIds, n);
        return true;
    }
    // Back to the first n records: drops what a record cut short left.
    void truncate(std::size_t n) {
        for (CellColumn& c : columns)
            c.truncate(n);
        if (rowIds.size() > n)
            rowIds.resize(n);
        rows = std::min(rows, n);
    }
};

} // namespace morvane
