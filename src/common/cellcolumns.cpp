#include "common/cellcolumns.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace morvane {

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;
constexpr std::size_t HugeFrom = std::size_t(1) << 20;

std::size_t roundedToHugePages(std::size_t bytes) {
    return (bytes + HugePage - 1) / HugePage * HugePage;
}

// Large blocks let go are kept for the next array of the same size: the
// system hands out fresh memory only after clearing it, which on a virtual
// machine costs more than a sort's or a statistic's own work. Sorting a
// column again, or another column of the same table, finds its blocks here.
class KeptBlocks {
public:
    void* take(std::size_t rounded) {
        const std::lock_guard lock(mutex_);
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
            if (it->second == rounded) {
                void* at = it->first;
                blocks_.erase(it);
                bytes_ -= rounded;
                return at;
            }
        return nullptr;
    }
    // False when the block is not kept; the caller frees it.
    bool keep(void* at, std::size_t rounded) {
        const std::lock_guard lock(mutex_);
        if (bytes_ + rounded > KeepAtMost)
            return false;
        // The system may still take the memory back when it runs short; a
        // block it took is cleared again when next written.
        madvise(at, rounded, MADV_FREE);
        blocks_.emplace_back(at, rounded);
        bytes_ += rounded;
        return true;
    }

private:
    static constexpr std::size_t KeepAtMost = std::size_t(128) << 20;
    std::mutex mutex_;
    std::vector<std::pair<void*, std::size_t>> blocks_;
    std::size_t bytes_ = 0;
};

KeptBlocks& keptBlocks() {
    static KeptBlocks* kept = new KeptBlocks; // lives as long as the program
    return *kept;
}

} // namespace

void* allocateColumnBytes(std::size_t bytes, ColumnPages pages) {
    if (bytes < HugeFrom)
        return ::operator new(bytes);
    // Rounded up to whole huge pages: an array of a megabyte or two wastes
    // at most what it holds, and is taken in one or two faults instead of
    // hundreds of them, each of which costs tens of microseconds on a
    // virtual machine.
    const std::size_t rounded = roundedToHugePages(bytes);
    if (void* kept = keptBlocks().take(rounded))
        return kept;
    void* at = std::aligned_alloc(HugePage, rounded);
    if (!at)
        throw std::bad_alloc();
    if (pages == ColumnPages::Huge)
        madvise(at, rounded, MADV_HUGEPAGE);
    return at;
}

void freeColumnBytes(void* at, std::size_t bytes) {
    if (bytes < HugeFrom)
        ::operator delete(at);
    else if (!keptBlocks().keep(at, roundedToHugePages(bytes)))
        std::free(at);
}

void prefaultColumnBytes(void* at, std::size_t bytes) {
    static const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Whole pages only; what cannot be taken ahead (an older system) is
    // taken as it is written.
    const std::uintptr_t first = (std::uintptr_t(at) + page - 1) / page * page;
    const std::uintptr_t end = (std::uintptr_t(at) + bytes) / page * page;
    if (bytes >= (std::size_t(64) << 10) && end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

TextArena::~TextArena() {
    for (const Block& b : blocks_)
        freeColumnBytes(b.at, b.size);
}

char* TextArena::newBlock(std::size_t bytes) {
    char* at = static_cast<char*>(allocateColumnBytes(bytes));
    // The cells keep an address in 48 bits, which every address a process
    // is given on the systems the program runs on fits.
    if ((std::uintptr_t(at) + bytes) >> 48) {
        freeColumnBytes(at, bytes);
        throw std::bad_alloc();
    }
    blocks_.push_back({at, bytes});
    // A block is written from start to end as texts arrive.
    prefaultColumnBytes(at, bytes);
    return at;
}

std::uint64_t TextArena::putSlow(std::string_view bytes) {
    if (bytes.size() >= LongText) {
        // A long text gets a block of its own, its length in front of it.
        const std::uint64_t length = bytes.size();
        char* at = newBlock(sizeof length + bytes.size()) + sizeof length;
        std::memcpy(at - sizeof length, &length, sizeof length);
        std::memcpy(at, bytes.data(), bytes.size());
        return (std::uint64_t(std::uintptr_t(at)) << 16) | LongText;
    }
    // Blocks grow from 64 KiB, so that a small table takes little, to 8 MiB,
    // in huge pages.
    blockSize_ = std::clamp(blockSize_ * 2, std::size_t(64) << 10, std::size_t(8) << 20);
    next_ = newBlock(blockSize_);
    free_ = blockSize_;
    return put(bytes);
}

void CellColumn::truncate(std::size_t n) {
    if (words.size() <= n)
        return;
    words.resize(n);
    nullBits.resize((n + 63) / 64);
    if (n % 64 != 0)
        nullBits.back() &= (std::uint64_t(1) << (n % 64)) - 1;
    if (!kinds.empty())
        kinds.resize(n);
}

void CellColumn::noteKind(std::size_t row, Kind k) {
    if (kinds.empty()) {
        if (kind == Kind::Null) {
            // The first cell that is not null tells the column's kind.
            kind = k;
            return;
        }
        kinds.reserve(words.capacity());
        for (std::size_t r = 0; r < words.size(); ++r)
            kinds.push_back(isNull(r) ? Kind::Null : kind);
    }
    if (kinds.size() == row)
        kinds.push_back(k);
    else
        kinds[row] = k;
}

std::uint64_t CellColumn::wordOf(const CellValue& v, TextArena& arena) {
    switch (v.kind) {
    case Kind::Null:
        return 0;
    case Kind::Double:
    case Kind::Single:
        return std::bit_cast<std::uint64_t>(v.real);
    case Kind::Text:
    case Kind::Bytes:
        return arena.put(v.bytes);
    default:
        return std::uint64_t(v.integer);
    }
}

void CellColumn::set(std::size_t row, const CellValue& v, TextArena& arena) {
    // The word first: the bytes of the value may be the column's own, which
    // the arena copies before anything here changes.
    words[row] = wordOf(v, arena);
    const std::uint64_t bit = std::uint64_t(1) << (row % 64);
    if (v.isNull()) {
        nullBits[row / 64] |= bit;
        if (!kinds.empty())
            kinds[row] = Kind::Null;
        return;
    }
    nullBits[row / 64] &= ~bit;
    if (v.kind != kind || !kinds.empty())
        noteKind(row, v.kind);
}

CellValue CellColumn::at(std::size_t row) const {
    CellValue v;
    v.kind = kindAt(row);
    const std::uint64_t word = words[row];
    switch (v.kind) {
    case Kind::Null:
        break;
    case Kind::Double:
    case Kind::Single:
        v.real = std::bit_cast<double>(word);
        break;
    case Kind::Text:
    case Kind::Bytes:
        v.bytes = TextArena::read(word);
        break;
    default:
        v.integer = std::int64_t(word);
        break;
    }
    return v;
}

} // namespace morvane
