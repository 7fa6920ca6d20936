/*
 * Builds the pages of a Jet database in memory: data pages, long values, table rows and table
 * definitions. encodeValue turns a cell into the bytes its column wants, LongValueStore moves
 * large data to pages of its own and returns the short field that points there, and assembleRow
 * joins the encoded values into a row that PageImage::placeRow can store. RowLayout ties the parts
 * together: its update() must have run before assembleRow or tableDefinition uses it, and both
 * must see the same columns, or the rows will not match their definition. PageImage owns the pages
 * and refers to them by number, counted from 0.
 */
#include "engine/access/jetformat.h"

#include <QStringView>
#include <cmath>
#include <limits>

namespace morvane::engine::jet {

// Fixed is whatever is not listed, which includes YesNo, although such a column takes no bytes in
// the fixed area.
bool isFixedType(std::uint8_t type) {
    return type != Text && type != Memo && type != Ole && type != Binary;
}

bool isLongValueType(std::uint8_t type) {
    return type == Memo || type == Ole;
}

int fixedLength(std::uint8_t type) {
    switch (type) {
    case Byte:
        return 1;
    case Integer:
        return 2;
    case Long:
    case Float:
        return 4;
    case Money:
    case Double:
    case DateTime:
        return 8;
    // YesNo ends here with no length, since its value is kept in the row's null mask.
    default:
        return 0;
    }
}

// Copies whole pages only; a remainder shorter than a page is left out.
PageImage::PageImage(const std::string& bytes) {
    for (std::size_t at = 0; at + PageSize <= bytes.size(); at += PageSize) {
        std::memcpy(page(allocate()), bytes.data() + at, PageSize);
    }
}

// Returns the number of the new page. Each page is a block of its own, so a pointer to one stays
// valid while the list grows.
int PageImage::allocate() {
    pages_.push_back(std::make_unique<std::uint8_t[]>(PageSize)); // zeroed
    return count() - 1;
}

// Makes an empty data page for the table defined at tdefPage. A negative number makes a page for
// long values instead, marked "LVAL" where other pages name their table.
int PageImage::allocateDataPage(std::int64_t tdefPage) {
    const int n = allocate();
    std::uint8_t* p = page(n);
    p[0] = 0x01;
    p[1] = 0x01;
    // The free space, which placeRow reduces with every row. The row count at offset 12 is already
    // zero from the allocation.
    put16(p + 2, DataPageSpace);
    if (tdefPage < 0)
        std::memcpy(p + 4, "LVAL", 4);
    else
        put32(p + 4, std::uint32_t(tdefPage));
    return n;
}

// Puts a row on page n and returns its number there, or -1 with the page unchanged when it does
// not fit. Besides its own bytes a row needs two for its entry in the offset list, which grows
// from the front towards the rows.
int PageImage::placeRow(int n, const std::string& row) {
    std::uint8_t* p = page(n);
    const int free = int(get16(p + 2));
    const int rows = int(get16(p + 12));
    // A row is pointed to by a one-byte number (from index entries, long
    // values), so a page holds no more rows than that can count.
    if (int(row.size()) + 2 > free || rows >= MaxRowsPerPage)
        return -1;
    // Rows fill the page from its end; the flag bits of an offset are not part of it.
    const int end = rows == 0 ? PageSize : int(get16(p + DataPageHeader + 2 * (rows - 1)) & 0x1fff);
    // On an empty page a row of 100 bytes starts at PageSize - 100 and a following one of 50 at
    // PageSize - 150; the free space drops by 102 and then by 52.
    const int start = end - int(row.size());
    std::memcpy(p + start, row.data(), row.size());
    put16(p + DataPageHeader + 2 * rows, unsigned(start));
    put16(p + 12, unsigned(rows + 1));
    put16(p + 2, unsigned(free - int(row.size()) - 2));
    return rows;
}

namespace {

// The page number takes the upper 24 bits and the row number the low byte: page 5, row 3 gives
// 0x503. This is why a row number must fit one byte.
std::uint32_t rowPointer(int page, int row) {
    return std::uint32_t(page) << 8 | std::uint32_t(row);
}

} // namespace

// Stores a long value and replaces field with what the row is to hold. The top bits of the length
// tell the three forms apart: 0x80000000 for data kept in the row, 0x40000000 for data in one row
// of another page, neither for a chain of parts.
void LongValueStore::fieldFor(const std::string& data, bool inlineAllowed, std::string& field) {
    field.clear();
    const auto length = std::uint32_t(data.size());
    if (inlineAllowed && data.size() <= std::size_t(MaxInlineLongValue)) {
        append32(field, length | 0x80000000u);
        // Zeros in place of the pointer and the word after it, so the data starts at byte 12 of
        // the field.
        field.append(8, '\0');
        field += data;
        return;
    }
    // Small values share a page until one does not fit. A new page then takes over, and what was
    // left free on the old one is not used again.
    auto placeOnPage = [this](const std::string& row) {
        if (currentPage >= 0) {
            const int r = image.placeRow(currentPage, row);
            if (r >= 0)
                return rowPointer(currentPage, r);
        }
        currentPage = image.allocateDataPage(-1);
        return rowPointer(currentPage, image.placeRow(currentPage, row));
    };
    if (data.size() <= std::size_t(LongValueChunk)) {
        append32(field, length | 0x40000000u);
        append32(field, placeOnPage(data));
        append32(field, 0);
        return;
    }
    // A chain of pages, each part pointing to the next: written from the last
    // part back, so that every part knows where its successor went.
    const std::size_t parts = (data.size() + LongValueChunk - 1) / LongValueChunk;
    // Zero marks the end of the chain and so goes into the part written first, which is the last
    // one. LongValueChunk must leave room on an empty page for the part, its four-byte pointer and
    // its offset entry.
    std::uint32_t next = 0;
    for (std::size_t i = parts; i-- > 0;) {
        std::string row;
        append32(row, next);
        // append stops at the end of the data, so the last part may be shorter. Data of two and a
        // half chunks makes three parts, written in the order 2, 1, 0.
        row.append(data, i * LongValueChunk, LongValueChunk);
        const int page = image.allocateDataPage(-1);
        next = rowPointer(page, image.placeRow(page, row));
    }
    append32(field, length);
    // The loop has ended with part 0, so this points to the start of the chain.
    append32(field, next);
    append32(field, 0);
}

// "AB" becomes ff fe 41 42 when it may be compressed and 41 00 42 00 otherwise. One character
// above U+00FF puts the whole text into the two-byte form, and an empty text gives no bytes at
// all.
std::string encodeText(const QString& text, bool compressible) {
    std::string out;
    // The one-byte form: a marker, then each character as its low byte. Only
    // for texts whose every character has a zero high byte and is no NUL
    // (a zero byte would switch the form), as Jet writes it.
    bool oneByte = compressible && !text.isEmpty() && text.size() <= 1024;
    for (const QChar ch : text)
        if (ch.unicode() == 0 || ch.unicode() > 0xff) {
            oneByte = false;
            break;
        }
    if (oneByte) {
        out.reserve(std::size_t(text.size()) + 2);
        out += char(0xff);
        out += char(0xfe);
        for (const QChar ch : text)
            out += char(ch.unicode());
        return out;
    }
    out.reserve(std::size_t(text.size()) * 2);
    for (const QChar ch : text)
        append16(out, ch.unicode());
    return out;
}

namespace {

// Seconds of the format's day zero, 1899-12-30, in the program's date count.
const std::int64_t DayZero = dateSeconds(1899, 12, 30);

// Turns a count of seconds into the format's date number: whole days from day zero, with the time
// of day as the fraction.
double dayNumber(std::int64_t seconds) {
    const std::int64_t relative = seconds - DayZero;
    std::int64_t days = relative / SecondsPerDay;
    std::int64_t rest = relative % SecondsPerDay;
    // C++ division rounds towards zero, so a negative rest borrows a day. 06:00 on the day before
    // day zero is -64800 seconds: days 0 and rest -64800 become -1 and 21600, a quarter of a day,
    // which gives -1.25.
    if (rest < 0) {
        rest += SecondsPerDay;
        --days;
    }
    // Before day zero the time of day still counts away from zero: 06:00 on
    // the day before is -1.25.
    const double fraction = double(rest) / double(SecondsPerDay);
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

// The type of v decides how many bytes are stored, so callers convert to the exact width of the
// column first.
template <typename T> void setFixed(EncodedValue& e, T v) {
    static_assert(sizeof(T) <= sizeof(e.fixed));
    std::memcpy(e.fixed, &v, sizeof(T)); // little-endian machines only, as the format is
    e.fixedLength = int(sizeof(T));
}

// The UTF-16 units of a UTF-8 text, as QString::fromUtf8 gives them (a
// malformed sequence becomes U+FFFD).
void utf16Of(std::string_view s, std::u16string& units) {
    units.clear();
    units.reserve(s.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        std::uint32_t cp = *p;
        // The first byte tells how many more belong to the character; -1 stands for a byte that
        // cannot start one.
        int more = cp < 0x80           ? 0
                   : (cp >> 5) == 0x6  ? 1
                   : (cp >> 4) == 0xe  ? 2
                   : (cp >> 3) == 0x1e ? 3
                                       : -1;
        // Also covers a sequence cut off by the end of the text. Only one byte is skipped, so the
        // bytes after it are looked at afresh and a valid character among them is not lost.
        if (more < 0 || end - p <= more) {
            units += u'\ufffd';
            ++p;
            continue;
        }
        cp &= more == 0 ? 0x7f : more == 1 ? 0x1f : more == 2 ? 0x0f : 0x07;
        bool good = true;
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xc0) != 0x80)
                good = false;
            cp = cp << 6 | (p[k] & 0x3f);
        }
        // The smallest character each length may encode; a smaller one is an overlong form. The
        // bytes c0 80 decode to 0, below 0x80, and are replaced. Surrogates and values above
        // 0x10ffff are refused as well.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (!good || cp < least[more] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            units += u'\ufffd';
            ++p;
            continue;
        }
        p += more + 1;
        if (cp > 0xffff) {
            // Splits a character beyond U+FFFF into a surrogate pair: U+1F600 leaves 0xf600, which
            // gives d83d and de00.
            cp -= 0x10000;
            units += char16_t(0xd800 + (cp >> 10));
            units += char16_t(0xdc00 + (cp & 0x3ff));
        } else {
            units += char16_t(cp);
        }
    }
}

// encodeText of a UTF-8 text, without a detour through QString; returns the
// number of UTF-16 units (what a Text field's size counts).
std::size_t encodeUtf8Text(std::string_view s, bool compressible, std::string& out) {
    // In a text of plain ASCII without NUL, bytes and UTF-16 units are the same in number and
    // value, so the decoding can be skipped.
    bool ascii = true;
    for (const char ch : s)
        if (std::uint8_t(ch) >= 0x80 || ch == '\0') {
            ascii = false;
            break;
        }
    if (!ascii) {
        // Kept for each thread, so that its memory is reused from one value to the next.
        thread_local std::u16string units;
        utf16Of(s, units);
        out.clear();
        bool oneByte = compressible && units.size() <= 1024;
        for (const char16_t u : units)
            if (u == 0 || u > 0xff) {
                oneByte = false;
                break;
            }
        if (oneByte) {
            out.assign("\xff\xfe", 2);
            for (const char16_t u : units)
                out += char(u);
        } else {
            out.resize(units.size() * 2);
            char* o = out.data();
            for (const char16_t u : units) {
                *o++ = char(u & 0xff);
                *o++ = char(u >> 8);
            }
        }
        return units.size();
    }
    out.clear();
    // The same conditions as in encodeText, so both functions give the same bytes for the same
    // text.
    if (compressible && !s.empty() && s.size() <= 1024) {
        out.reserve(s.size() + 2);
        out.assign("\xff\xfe", 2);
        out += s;
    } else {
        out.reserve(s.size() * 2);
        for (const char ch : s) {
            out += ch;
            out += '\0';
        }
    }
    return s.size();
}

QString textOf(const CellValue& v) {
    if (v.kind == CellValue::Kind::Text)
        return QString::fromUtf8(v.bytes.data(), qsizetype(v.bytes.size()));
    return cellQText(v);
}

// Gives a number only when nothing is lost: 3.0 becomes 3 and 3.5 is refused. Returns false
// without touching out when it refuses.
bool integerOf(const CellValue& v, std::int64_t& out) {
    switch (v.kind) {
    case CellValue::Kind::Integer:
    case CellValue::Kind::YesNo:
        out = v.integer;
        return true;
    case CellValue::Kind::Double:
    case CellValue::Kind::Single:
        // 9e18 lies below the largest 64-bit integer, about 9.22e18, so the conversion that
        // follows cannot overflow.
        if (!std::isfinite(v.real) || v.real != std::trunc(v.real) || std::fabs(v.real) > 9e18)
            return false;
        out = std::int64_t(v.real);
        return true;
    case CellValue::Kind::Currency:
        // Currency counts ten-thousandths: 30000 is 3, while 25000 is 2.5 and no whole number.
        if (v.integer % 10000 != 0)
            return false;
        out = v.integer / 10000;
        return true;
    default:
        return false;
    }
}

} // namespace

// Encodes one value for one column. The result is reset first, so the same EncodedValue can serve
// row after row. A null value is accepted for any column. On failure the result is left null and
// error says why; on success error is not touched, so the caller must clear it beforehand.
void encodeValue(const Column& c, const CellValue& v, EncodedValue& e, QString& error) {
    e.bytes.clear();
    e.fixedLength = 0;
    e.isNull = true;
    e.yes = false;
    if (v.isNull())
        return;
    e.isNull = false;
    // Also used for values that are out of the column's range, not only for those of the wrong
    // kind.
    auto wrongKind = [&] {
        e.isNull = true;
        e.bytes.clear();
        error = QStringLiteral("字段“%1”不能存放值“%2”").arg(c.name, cellQText(v));
    };
    switch (c.type) {
    case YesNo:
        // A number is yes when it is not zero; any other kind is yes when it has any bytes.
        e.yes = v.isNumber() ? v.number() != 0 : !v.bytes.empty();
        return;
    case Byte:
    case Integer:
    case Long: {
        std::int64_t n = 0;
        if (!integerOf(v, n)) {
            wrongKind();
            return;
        }
        // Byte is unsigned, unlike the other two. A value out of range is refused, so 256 in a
        // Byte column raises an error instead of wrapping to 0.
        const std::int64_t lo = c.type == Byte ? 0 : c.type == Integer ? -32768 : INT32_MIN;
        const std::int64_t hi = c.type == Byte ? 255 : c.type == Integer ? 32767 : INT32_MAX;
        if (n < lo || n > hi) {
            wrongKind();
            return;
        }
        if (c.type == Byte)
            setFixed(e, std::uint8_t(n));
        else if (c.type == Integer)
            setFixed(e, std::int16_t(n));
        else
            setFixed(e, std::int32_t(n));
        return;
    }
    case Money: {
        std::int64_t scaled = 0;
        if (v.kind == CellValue::Kind::Currency) {
            scaled = v.integer;
        } else if (v.kind == CellValue::Kind::Integer) {
            // Tested before the multiplication, which could overflow: the largest whole amount is
            // 922337203685477.
            if (v.integer > INT64_MAX / 10000 || v.integer < INT64_MIN / 10000) {
                wrongKind();
                return;
            }
            scaled = v.integer * 10000;
        } else if (v.kind == CellValue::Kind::Double || v.kind == CellValue::Kind::Single) {
            // Rounds to the four decimals the type keeps: 1.23456 is stored as 12346.
            const double s = std::round(v.real * 10000.0);
            if (!std::isfinite(s) || std::fabs(s) >= 9.2e18) {
                wrongKind();
                return;
            }
            scaled = std::int64_t(s);
        } else {
            {
                wrongKind();
                return;
            }
        }
        setFixed(e, scaled);
        return;
    }
    case Float:
    case Double: {
        double d = 0;
        if (v.kind == CellValue::Kind::Double || v.kind == CellValue::Kind::Single)
            d = v.real;
        else if (v.isNumber())
            d = v.number();
        else {
            wrongKind();
            return;
        }
        if (c.type == Float) {
            // Only finite numbers are checked against the range of float; an infinity passes
            // through as it is.
            if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max())) {
                wrongKind();
                return;
            }
            setFixed(e, float(d));
        } else {
            setFixed(e, d);
        }
        return;
    }
    case DateTime:
        if (v.kind != CellValue::Kind::Date) {
            wrongKind();
            return;
        }
        setFixed(e, dayNumber(v.integer));
        return;
    case Text:
    case Memo: {
        std::size_t units = 0;
        if (v.kind == CellValue::Kind::Text) {
            units = encodeUtf8Text(v.bytes, c.compressible, e.bytes);
        } else {
            const QString text = textOf(v);
            units = std::size_t(text.size());
            e.bytes = encodeText(text, c.compressible);
        }
        // c.length counts two bytes a character, so a length of 100 allows 50 characters, even
        // where the compressed form would take less space. Memo has no such limit.
        if (c.type == Text && units > std::size_t(c.length / 2)) {
            error = QStringLiteral("字段“%1”的文字超过 %2 个字符").arg(c.name).arg(c.length / 2);
            e.isNull = true;
            e.bytes.clear();
            return;
        }
        return;
    }
    case Ole:
    case Binary:
        if (v.kind == CellValue::Kind::Bytes || v.kind == CellValue::Kind::Text)
            e.bytes.assign(v.bytes);
        else
            e.bytes = cellText(v);
        return;
    default: {
        wrongKind();
        return;
    }
    }
}

// Derives the size of the fixed area and the order of the variable columns from columns; call it
// again after any change to them.
void RowLayout::update() {
    fixedSize = 0;
    int varCount = 0;
    for (const Column& c : columns) {
        if (c.fixed)
            fixedSize = std::max(fixedSize, c.fixedOffset + fixedLength(c.type));
        else
            varCount = std::max(varCount, c.varIndex + 1);
    }
    // An index that no column uses keeps -1, and assembleRow gives it an empty entry.
    byVarIndex.assign(std::size_t(varCount), -1);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!columns[i].fixed)
            byVarIndex[std::size_t(columns[i].varIndex)] = int(i);
}

void assembleRow(const RowLayout& layout, const std::vector<EncodedValue>& values,
                 std::string& row) {
    // A row is the column count, the fixed area, the variable data, its offsets and their number,
    // then the null mask. values must hold one entry for each column, in the same order.
    const std::vector<Column>& columns = layout.columns;
    const int columnCount = int(columns.size());
    // One bit a column, rounded up to bytes: 10 columns need 2. The buffer below has room for 256
    // columns.
    const std::size_t maskLength = std::size_t((columnCount + 7) / 8);
    row.clear();
    append16(row, unsigned(columnCount));
    // Filled with zeros, so a null column keeps its place and the columns after it keep their
    // offsets.
    row.append(std::size_t(layout.fixedSize), '\0');
    // The null mask is built in place at the end; a 1 bit is a value.
    char mask[32] = {};
    // Column 10 is bit 2 of byte 1.
    auto setBit = [&mask](int n) { mask[n / 8] = char(mask[n / 8] | (1 << (n % 8))); };
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        const EncodedValue& v = values[i];
        if (!c.fixed)
            continue;
        // The mask bit is itself the value here, so a null and a "no" are stored alike.
        if (c.type == YesNo) {
            if (!v.isNull && v.yes)
                setBit(c.number);
            continue;
        }
        if (v.isNull)
            continue;
        setBit(c.number);
        // The 2 steps over the column count at the start of the row.
        std::memcpy(row.data() + 2 + c.fixedOffset, v.fixed, std::size_t(v.fixedLength));
    }
    const int varCount = int(layout.byVarIndex.size());
    if (varCount == 0) {
        row.append(mask, maskLength);
        return;
    }
    unsigned offsets[256];
    for (int k = 0; k < varCount; ++k) {
        // Noted before the test for null, so an absent value gets the offset at which the next one
        // starts and thus has no length.
        offsets[k] = unsigned(row.size());
        const int i = layout.byVarIndex[std::size_t(k)];
        if (i < 0 || values[std::size_t(i)].isNull)
            continue;
        setBit(columns[std::size_t(i)].number);
        row += values[std::size_t(i)].bytes;
    }
    append16(row, unsigned(row.size())); // where the variable part ends
    // The offsets go from last to first, after the end. With 4 fixed bytes and values of 3 and 5
    // bytes, the list reads 14, 9, 6 and then the count 2.
    for (int k = varCount; k-- > 0;)
        append16(row, offsets[k]);
    append16(row, unsigned(varCount));
    row.append(mask, maskLength);
}

namespace {

constexpr std::uint32_t TableMagic = 0x0659;
constexpr std::uint32_t IndexMagic = 0x0783;
constexpr std::uint8_t AscendingColumn = 0x01;
constexpr std::uint8_t PrimaryKeyFlags = 0x89; // unique, required, as Access writes them
constexpr std::uint8_t PrimaryKeyIndex = 0x01;

void appendName(std::string& d, const QString& name) {
    // The length counts bytes, not characters: "Id" is written as 4 and then 49 00 64 00.
    append16(d, unsigned(name.size() * 2));
    for (const QChar ch : name)
        append16(d, ch.unicode());
}

} // namespace

// Builds the definition as one string, to be spread over pages by writeTableDefinition. Without a
// key all index parts are left out and the index counts are zero.
std::string tableDefinition(const RowLayout& layout, std::uint32_t ownedMap,
                            std::uint32_t freeSpaceMap, const KeyIndexDefinition* key) {
    const unsigned columnCount = unsigned(layout.columns.size());
    std::string d(0x3f, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(d.data());
    p[0] = 0x02;
    p[1] = 0x01;
    put32(p + 0x0c, TableMagic);
    p[0x18] = 0x01;
    p[0x28] = 0x4e; // a user table
    put16(p + 0x29, columnCount);
    put16(p + 0x2b, unsigned(layout.byVarIndex.size()));
    put16(p + 0x2d, columnCount);
    put32(p + 0x2f, key ? 1 : 0); // logical indexes
    put32(p + 0x33, key ? 1 : 0); // real indexes
    put32(p + 0x37, ownedMap);
    put32(p + 0x3b, freeSpaceMap);
    if (key) {
        // What the index counts: unknown, its entries, unknown.
        append32(d, 0);
        append32(d, key->entries);
        append32(d, 0);
    }
    for (const Column& c : layout.columns) {
        std::string def(25, '\0');
        auto* q = reinterpret_cast<std::uint8_t*>(def.data());
        q[0] = c.type;
        put32(q + 1, TableMagic);
        put16(q + 5, unsigned(c.number));
        put16(q + 7, c.fixed ? 0u : unsigned(c.varIndex));
        put16(q + 9, unsigned(c.number));
        if (c.type == Text || c.type == Memo)
            put16(q + 11, 0x0409); // the "General" sort order
        q[15] = c.fixed ? 0x03 : 0x02;
        q[16] = c.compressible ? 0x01 : 0x00;
        put16(q + 21, c.fixed ? unsigned(c.fixedOffset) : 0u);
        put16(q + 23, unsigned(c.length));
        d += def;
    }
    // Names stand apart from the column records, after all of them, and are matched by order
    // alone, so both loops must run over the columns alike.
    for (const Column& c : layout.columns)
        appendName(d, c.name);
    if (key) {
        // The index's data: its one column, its pages, its root.
        append32(d, IndexMagic);
        append16(d, unsigned(key->column));
        d += char(AscendingColumn);
        // The record has places for ten columns; the nine unused ones are marked with 0xffff.
        for (int i = 1; i < 10; ++i) {
            append16(d, 0xffff);
            d += '\0';
        }
        append32(d, key->usageMap);
        append32(d, std::uint32_t(key->rootPage));
        append32(d, 0);
        d += char(PrimaryKeyFlags);
        d.append(5, '\0');
        // The index as Access names it, backed by that data.
        append32(d, TableMagic);
        append32(d, 0); // its number
        append32(d, 0); // the number of its data
        d += '\0';      // related table type
        append32(d, 0xffffffffu);
        append32(d, 0); // related table
        d += '\0';      // cascading updates
        d += '\0';      // cascading deletes
        d += char(PrimaryKeyIndex);
        append32(d, 0);
        appendName(d, QStringLiteral("PrimaryKey"));
    }
    append16(d, 0xffff);
    // The total length is known only now. The address is taken anew because the string has grown
    // since p was set and may have moved.
    put32(reinterpret_cast<std::uint8_t*>(d.data()) + 8, std::uint32_t(d.size()));
    return d;
}

// Writes a definition to firstPage and, when it is longer, to further pages allocated here, each
// holding the number of the next.
void writeTableDefinition(PageImage& image, int firstPage, const std::string& d) {
    std::size_t at = 0;
    int page = firstPage;
    bool first = true;
    while (true) {
        std::uint8_t* p = image.page(page);
        // The first page's header is part of the definition itself; a further page keeps its first
        // 8 bytes for its own header, so it holds 8 bytes less.
        const std::size_t start = first ? 0 : 8;
        const std::size_t n = std::min(d.size() - at, std::size_t(PageSize) - start);
        std::memcpy(p + start, d.data() + at, n);
        at += n;
        p[0] = 0x02;
        p[1] = 0x01;
        const int remaining = PageSize - int(start + n);
        // The free space left on the page, less 8 bytes, and zero when less than that remains.
        put16(p + 2, unsigned(std::max(0, remaining - 8)));
        if (at >= d.size())
            break;
        // A page is added only while data remains, so the last page keeps zero as its next page.
        const int next = image.allocate();
        put32(image.page(page) + 4, std::uint32_t(next));
        page = next;
        first = false;
    }
}

} // namespace morvane::engine::jet
