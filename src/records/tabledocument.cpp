#include "records/tabledocument.h"

#include <bit>
#include <cstring>

namespace morvane {

namespace {

constexpr std::size_t BlockSize = std::size_t(1) << 20;

} // namespace

// Texts are written once and never moved: a cell's word is the address of
// its length (4 bytes) and bytes. Blocks are only ever appended to, so that
// a snapshot reads old texts while new ones are written beyond them. Only
// the document writes to them, on its own thread.
struct TableSnapshot::Blocks {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t used = BlockSize;

    const char* put(std::string_view bytes) {
        const std::size_t need = sizeof(std::uint32_t) + bytes.size();
        if (need > BlockSize) {
            // A long text gets a block of its own, in front of the current one.
            auto own = std::make_unique_for_overwrite<char[]>(need);
            char* at = own.get();
            write(at, bytes);
            blocks.insert(blocks.empty() ? blocks.end() : blocks.end() - 1, std::move(own));
            return at;
        }
        if (used + need > BlockSize) {
            blocks.push_back(std::make_unique_for_overwrite<char[]>(BlockSize));
            used = 0;
        }
        char* at = blocks.back().get() + used;
        used += need;
        write(at, bytes);
        return at;
    }

    static void write(char* at, std::string_view bytes) {
        const auto size = std::uint32_t(bytes.size());
        std::memcpy(at, &size, sizeof size);
        if (size > 0)
            std::memcpy(at + sizeof size, bytes.data(), size);
    }
    static std::string_view read(std::uint64_t word) {
        const auto* at = reinterpret_cast<const char*>(std::uintptr_t(word));
        std::uint32_t size = 0;
        std::memcpy(&size, at, sizeof size);
        return {at + sizeof size, size};
    }
};

CellValue TableSnapshot::cell(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= int(columns_.size()))
        return {};
    const Column& c = columns_[std::size_t(column)];
    CellValue v;
    v.kind = c.kinds[std::size_t(row)];
    const std::uint64_t word = c.words[std::size_t(row)];
    switch (v.kind) {
    case CellValue::Kind::Null:
        break;
    case CellValue::Kind::Double:
    case CellValue::Kind::Single:
        v.real = std::bit_cast<double>(word);
        break;
    case CellValue::Kind::Text:
    case CellValue::Kind::Bytes:
        v.bytes = Blocks::read(word);
        break;
    default:
        v.integer = std::int64_t(word);
        break;
    }
    return v;
}

TableDocument::TableDocument() : TableDocument(QList<engine::FieldDef>()) {}

TableDocument::TableDocument(const QList<engine::FieldDef>& fields) {
    reset(fields);
}

void TableDocument::clear() {
    reset(fields_);
}

void TableDocument::reset(const QList<engine::FieldDef>& fields) {
    fields_ = fields;
    data_ = std::make_shared<TableSnapshot>();
    data_->columns_.resize(std::size_t(fields.size()));
    data_->blocks_ = std::make_shared<TableSnapshot::Blocks>();
    if (listener_)
        listener_->recordsReset();
}

void TableDocument::reserve(int rows) {
    detach();
    for (TableSnapshot::Column& c : data_->columns_) {
        c.kinds.reserve(std::size_t(std::max(rows, 0)));
        c.words.reserve(std::size_t(std::max(rows, 0)));
    }
}

void TableDocument::detach() {
    // Someone reads the records as they were: they keep those, the document
    // goes on with a copy of the columns (the texts' blocks are shared).
    if (data_.use_count() > 1)
        data_ = std::make_shared<TableSnapshot>(*data_);
}

void TableDocument::store(TableSnapshot::Column& column, const CellValue& v) {
    std::uint64_t word = 0;
    switch (v.kind) {
    case CellValue::Kind::Null:
        break;
    case CellValue::Kind::Double:
    case CellValue::Kind::Single:
        word = std::bit_cast<std::uint64_t>(v.real);
        break;
    case CellValue::Kind::Text:
    case CellValue::Kind::Bytes:
        word = std::uint64_t(std::uintptr_t(data_->blocks_->put(v.bytes)));
        break;
    default:
        word = std::uint64_t(v.integer);
        break;
    }
    column.kinds.push_back(v.kind);
    column.words.push_back(word);
}

int TableDocument::appendRecord(const engine::Recordset& records) {
    detach();
    const int n = int(data_->columns_.size());
    for (int i = 0; i < n; ++i)
        store(data_->columns_[std::size_t(i)], records.cell(i));
    const int row = data_->rows_++;
    if (listener_)
        listener_->recordAppended(row);
    return row;
}

int TableDocument::appendRow(const std::vector<CellValue>& cells) {
    detach();
    for (std::size_t i = 0; i < data_->columns_.size(); ++i)
        store(data_->columns_[i], i < cells.size() ? cells[i] : CellValue());
    const int row = data_->rows_++;
    if (listener_)
        listener_->recordAppended(row);
    return row;
}

void TableDocument::setCell(int row, int column, const CellValue& value) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    detach();
    TableSnapshot::Column& c = data_->columns_[std::size_t(column)];
    // Written at the end, then moved into place: the bytes of the value may
    // be the document's own.
    store(c, value);
    c.kinds[std::size_t(row)] = c.kinds.back();
    c.words[std::size_t(row)] = c.words.back();
    c.kinds.pop_back();
    c.words.pop_back();
    if (listener_)
        listener_->cellChanged(row, column);
}

} // namespace morvane
