#pragma once

// The pieces of a Jet 4 file the writer (jetwriter.cpp) builds on: the page
// image, row layout and the value forms of each column type.

#include "common/cellvalue.h"

#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace morvane::engine::jet {

constexpr int PageSize = 4096;
constexpr int DataPageHeader = 14;                       // type, free space, owner, row count
constexpr int DataPageSpace = PageSize - DataPageHeader; // free space of an empty data page
constexpr int MaxRowSize = 4060;                         // the most one record may take
constexpr int LongValueChunk = DataPageSpace - 2 - 4;    // a chained long value's part per page
constexpr int MaxInlineLongValue = 256;                  // longer values go to their own pages
constexpr int LongValueHeader = 12;
constexpr int MaxRowsPerPage = 255;

// Column type codes of the format.
enum ColumnType : std::uint8_t {
    YesNo = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Money = 0x05,
    Float = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0a,
    Ole = 0x0b,
    Memo = 0x0c,
};

inline void put16(std::uint8_t* p, unsigned v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
inline unsigned get16(const std::uint8_t* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}
inline std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void append16(std::string& s, unsigned v) {
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}
inline void append32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xff);
}

// One column as a row lays it out.
struct Column {
    QString name;
    std::uint8_t type = Text;
    int number = 0;      // position in the row's null mask
    int varIndex = 0;    // slot in the variable-length table (variable columns)
    int fixedOffset = 0; // place in the fixed-length part (fixed columns)
    int length = 0;      // bytes in the fixed part, or the most a Text holds
    bool fixed = true;
    bool compressible = false; // texts may be written in the one-byte form
};

bool isFixedType(std::uint8_t type);
bool isLongValueType(std::uint8_t type);
// Bytes a fixed column takes in the row (Yes/No lives in the null mask).
int fixedLength(std::uint8_t type);

// The file's pages, built in memory.
class PageImage {
public:
    explicit PageImage(const std::string& bytes);
    int count() const { return int(pages_.size()); }
    // Pages stay where they are while others are added.
    std::uint8_t* page(int n) { return pages_[std::size_t(n)].get(); }
    const std::uint8_t* page(int n) const { return pages_[std::size_t(n)].get(); }
    // A new page at the end of the file, zeroed.
    int allocate();
    // A new data page owned by tdefPage (0 for usage-map rows, -1 for long values).
    int allocateDataPage(std::int64_t tdefPage);
    // Puts a row on a data page when it has room; returns its row number or -1.
    int placeRow(int page, const std::string& row);

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
};

// Where a long value's data went: the 12-byte field that the row keeps.
struct LongValueStore {
    PageImage& image;
    int currentPage = -1;
    // Sets field to what the row keeps of data: the data itself behind a
    // header when inline, else a reference to where it was put.
    void fieldFor(const std::string& data, bool inlineAllowed, std::string& field);
};

// Encodes a value for column c into out (its buffer reused), or says why it
// cannot be written (error set). Null values give isNull.
struct EncodedValue {
    std::string bytes;  // a variable-length value
    char fixed[8] = {}; // a fixed-length value, fixedLength bytes of it
    int fixedLength = 0;
    bool isNull = true;
    bool yes = false; // a Yes/No value
};
void encodeValue(const Column& c, const CellValue& v, EncodedValue& out, QString& error);
// A text in the form a Text or Memo column stores.
std::string encodeText(const QString& text, bool compressible);

// How a table's records are laid out.
struct RowLayout {
    std::vector<Column> columns; // by column number
    std::vector<int> byVarIndex; // column of each variable slot
    int fixedSize = 0;
    void update(); // after columns change
};

// Lays a record out into row: fixed part, variable part with its offset
// table, null mask. Long values are already in their 12-byte form (plus
// inline data).
void assembleRow(const RowLayout& layout, const std::vector<EncodedValue>& values,
                 std::string& row);

// A table's primary key over one column, as its definition describes it.
struct KeyIndexDefinition {
    int column = 0;
    std::uint32_t usageMap = 0; // page << 8 | row of the map of the index's pages
    int rootPage = 0;
    std::uint32_t entries = 0;
};

// The definition of a user table: its columns and their names, the pointers
// to its page usage maps (page << 8 | row), and its primary key when it has one.
std::string tableDefinition(const RowLayout& layout, std::uint32_t ownedMap,
                            std::uint32_t freeSpaceMap, const KeyIndexDefinition* key);
// Writes a table definition over its first page and as many more as it needs.
void writeTableDefinition(PageImage& image, int firstPage, const std::string& definition);

} // namespace morvane::engine::jet
