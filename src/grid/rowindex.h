#pragma once

#include <cstddef>

namespace morvane {

// The grid's rows, first to last, as pointers to their bytes. A large index
// grows by remapping its pages rather than by copying them into a fresh array,
// so filling a million rows writes each entry once and touches no memory
// twice; growing a std::vector cost a tenth of such a fill.
class RowIndex {
public:
    RowIndex() = default;
    RowIndex(std::size_t count, const char* value) { resize(count, value); }
    ~RowIndex();
    RowIndex(const RowIndex&) = delete;
    RowIndex& operator=(const RowIndex&) = delete;

    std::size_t size() const { return size_; }
    const char*& operator[](std::size_t i) { return data_[i]; }
    const char* operator[](std::size_t i) const { return data_[i]; }
    const char** begin() { return data_; }
    const char** end() { return data_ + size_; }

    void push_back(const char* row) {
        if (size_ == capacity_)
            grow(size_ + 1);
        data_[size_++] = row;
    }
    void reserve(std::size_t count) {
        if (count > capacity_)
            grow(count);
    }
    void resize(std::size_t count, const char* value = nullptr);
    void erase(const char** at);

private:
    void grow(std::size_t atLeast);

    const char** data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false; // data_ is a mapping of its own, not from malloc
};

} // namespace morvane
