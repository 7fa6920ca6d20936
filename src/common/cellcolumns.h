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

// The bytes of texts, written once and never moved: a text's word is the
// address of its length (4 bytes) and bytes. Blocks are only ever appended
// to, so that a reader goes on reading old texts while new ones are written
// beyond them. Only one thread writes.
class TextArena {
public:
    const char* put(std::string_view bytes);
    static std::string_view read(std::uint64_t word) {
        const auto* at = reinterpret_cast<const char*>(std::uintptr_t(word));
        std::uint32_t size = 0;
        std::memcpy(&size, at, sizeof size);
        return {at + sizeof size, size};
    }

private:
    static constexpr std::size_t BlockSize = std::size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = BlockSize;
};

// One column of typed cells: each cell's kind, and 8 bytes of it (the
// integer, the double's bits, or where its bytes are in the arena).
struct CellColumn {
    using Kind = CellValue::Kind;
    std::vector<Kind> kinds;
    std::vector<std::uint64_t> words;

    void reserve(std::size_t n) {
        kinds.reserve(n);
        words.reserve(n);
    }
    void truncate(std::size_t n) {
        if (kinds.size() > n)
            kinds.resize(n);
        if (words.size() > n)
            words.resize(n);
    }
    void pushNull() { put(Kind::Null, 0); }
    void pushInteger(std::int64_t v, Kind kind) { put(kind, std::uint64_t(v)); }
    void pushReal(double v, Kind kind) { put(kind, std::bit_cast<std::uint64_t>(v)); }
    void pushBytes(std::string_view v, Kind kind, TextArena& arena) {
        put(kind, std::uint64_t(std::uintptr_t(arena.put(v))));
    }
    void push(const CellValue& v, TextArena& arena) {
        switch (v.kind) {
        case Kind::Null:
            pushNull();
            break;
        case Kind::Double:
        case Kind::Single:
            pushReal(v.real, v.kind);
            break;
        case Kind::Text:
        case Kind::Bytes:
            pushBytes(v.bytes, v.kind, arena);
            break;
        default:
            pushInteger(v.integer, v.kind);
            break;
        }
    }
    CellValue at(std::size_t row) const;

private:
    void put(Kind kind, std::uint64_t word) {
        kinds.push_back(kind);
        words.push_back(word);
    }
};

// Records held column by column: what a table document keeps, and what a
// record set appends to in bulk (Recordset::appendRecords). Every column
// has `rows` cells; rowIds[r] is record r's stored row (-1 where the store
// has none). Column i holds field i, or field fields[i] where fields are
// chosen (a reader that needs a few fields need not read the others).
struct CellColumns {
    std::vector<CellColumn> columns;
    std::vector<int> fields;
    std::vector<std::int64_t> rowIds;
    std::size_t rows = 0;
    std::shared_ptr<TextArena> arena = std::make_shared<TextArena>();

    void reserve(std::size_t n) {
        for (CellColumn& c : columns)
            c.reserve(n);
        rowIds.reserve(n);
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
