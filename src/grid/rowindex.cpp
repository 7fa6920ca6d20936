/*
 * Storage for an array of row pointers that starts on the malloc heap and, once it needs 1 MiB,
 * moves to an anonymous mapping that later growth extends with mremap. The mapped flag decides how
 * the block is grown and released, so it must change together with the pointer.
 */
#include "grid/rowindex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace morvane {

namespace {

// From this size on the index has a mapping of its own, which the system can
// move to a larger place without copying.
constexpr std::size_t MappedFrom = std::size_t(1) << 20;

} // namespace

RowIndex::~RowIndex() {
    if (mapped_)
        munmap(data_, capacity_ * sizeof(const char*));
    else
        std::free(data_);
}

void RowIndex::grow(std::size_t atLeast) {
    // Doubling gives 16, 32, 64 and so on; at 131072 pointers of 8 bytes the block reaches 1 MiB
    // and the mapping takes over.
    const std::size_t count = std::max({atLeast, capacity_ * 2, std::size_t(16)});
    const std::size_t bytes = count * sizeof(const char*);
    const std::size_t oldBytes = capacity_ * sizeof(const char*);
    void* grown = nullptr;
    if (mapped_) {
        grown = mremap(data_, oldBytes, bytes, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
    } else if (bytes >= MappedFrom) {
        grown = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (grown == MAP_FAILED)
            throw std::bad_alloc();
        if (size_ > 0)
            std::memcpy(grown, data_, size_ * sizeof(const char*));
        std::free(data_);
        mapped_ = true;
    } else {
        grown = std::realloc(data_, bytes);
        if (!grown)
            throw std::bad_alloc();
    }
    data_ = static_cast<const char**>(grown);
    capacity_ = count;
}

void RowIndex::resize(std::size_t count, const char* value) {
    reserve(count);
    // A count below the present size skips the loop and only shortens the index; the capacity
    // stays.
    for (std::size_t i = size_; i < count; ++i)
        data_[i] = value;
    size_ = count;
}

void RowIndex::erase(const char** at) {
    const auto* next = at + 1;
    std::memmove(at, next, std::size_t(end() - next) * sizeof(const char*));
    --size_;
}

} // namespace morvane
