#include "common/cellcolumns.h"

namespace morvane {

const char* TextArena::put(std::string_view bytes) {
    const std::size_t need = sizeof(std::uint32_t) + bytes.size();
    auto write = [&bytes](char* at) {
        const auto size = std::uint32_t(bytes.size());
        std::memcpy(at, &size, sizeof size);
        if (size > 0)
            std::memcpy(at + sizeof size, bytes.data(), size);
        return at;
    };
    if (need > BlockSize) {
        // A long text gets a block of its own, in front of the current one.
        auto own = std::make_unique_for_overwrite<char[]>(need);
        char* at = write(own.get());
        blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
        return at;
    }
    if (used_ + need > BlockSize) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(BlockSize));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    used_ += need;
    return write(at);
}

CellValue CellColumn::at(std::size_t row) const {
    CellValue v;
    v.kind = kinds[row];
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
