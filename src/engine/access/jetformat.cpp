#include "engine/access/jetformat.h"

#include <QStringView>
#include <cmath>
#include <limits>

namespace morvane::engine::jet {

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
    default:
        return 0;
    }
}

int PageImage::allocate() {
    bytes_.append(PageSize, '\0');
    return count() - 1;
}

int PageImage::allocateDataPage(std::int64_t tdefPage) {
    const int n = allocate();
    std::uint8_t* p = page(n);
    p[0] = 0x01;
    p[1] = 0x01;
    put16(p + 2, DataPageSpace);
    if (tdefPage < 0)
        std::memcpy(p + 4, "LVAL", 4);
    else
        put32(p + 4, std::uint32_t(tdefPage));
    return n;
}

int PageImage::placeRow(int n, const std::string& row) {
    std::uint8_t* p = page(n);
    const int free = int(get16(p + 2));
    if (int(row.size()) + 2 > free)
        return -1;
    const int rows = int(get16(p + 12));
    // Rows fill the page from its end; the flag bits of an offset are not part of it.
    const int end = rows == 0 ? PageSize : int(get16(p + DataPageHeader + 2 * (rows - 1)) & 0x1fff);
    const int start = end - int(row.size());
    std::memcpy(p + start, row.data(), row.size());
    put16(p + DataPageHeader + 2 * rows, unsigned(start));
    put16(p + 12, unsigned(rows + 1));
    put16(p + 2, unsigned(free - int(row.size()) - 2));
    return rows;
}

namespace {

std::uint32_t rowPointer(int page, int row) {
    return std::uint32_t(page) << 8 | std::uint32_t(row);
}

} // namespace

std::string LongValueStore::fieldFor(const std::string& data, bool inlineAllowed) {
    std::string field;
    const auto length = std::uint32_t(data.size());
    if (inlineAllowed && data.size() <= std::size_t(MaxInlineLongValue)) {
        append32(field, length | 0x80000000u);
        field.append(8, '\0');
        field += data;
        return field;
    }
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
        return field;
    }
    // A chain of pages, each part pointing to the next: written from the last
    // part back, so that every part knows where its successor went.
    const std::size_t parts = (data.size() + LongValueChunk - 1) / LongValueChunk;
    std::uint32_t next = 0;
    for (std::size_t i = parts; i-- > 0;) {
        std::string row;
        append32(row, next);
        row.append(data, i * LongValueChunk, LongValueChunk);
        const int page = image.allocateDataPage(-1);
        next = rowPointer(page, image.placeRow(page, row));
    }
    append32(field, length);
    append32(field, next);
    append32(field, 0);
    return field;
}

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

double dayNumber(std::int64_t seconds) {
    const std::int64_t relative = seconds - DayZero;
    std::int64_t days = relative / SecondsPerDay;
    std::int64_t rest = relative % SecondsPerDay;
    if (rest < 0) {
        rest += SecondsPerDay;
        --days;
    }
    // Before day zero the time of day still counts away from zero: 06:00 on
    // the day before is -1.25.
    const double fraction = double(rest) / double(SecondsPerDay);
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

template <typename T> void appendRaw(std::string& s, T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    s.append(b, sizeof(T)); // little-endian machines only, as the format is
}

QString textOf(const CellValue& v) {
    if (v.kind == CellValue::Kind::Text)
        return QString::fromUtf8(v.bytes.data(), qsizetype(v.bytes.size()));
    return cellQText(v);
}

bool integerOf(const CellValue& v, std::int64_t& out) {
    switch (v.kind) {
    case CellValue::Kind::Integer:
    case CellValue::Kind::YesNo:
        out = v.integer;
        return true;
    case CellValue::Kind::Double:
    case CellValue::Kind::Single:
        if (!std::isfinite(v.real) || v.real != std::trunc(v.real) || std::fabs(v.real) > 9e18)
            return false;
        out = std::int64_t(v.real);
        return true;
    case CellValue::Kind::Currency:
        if (v.integer % 10000 != 0)
            return false;
        out = v.integer / 10000;
        return true;
    default:
        return false;
    }
}

} // namespace

EncodedValue encodeValue(const Column& c, const CellValue& v, QString& error) {
    EncodedValue e;
    if (v.isNull())
        return e;
    e.isNull = false;
    auto wrongKind = [&] {
        error = QStringLiteral("字段“%1”不能存放值“%2”").arg(c.name, cellQText(v));
        return EncodedValue{};
    };
    switch (c.type) {
    case YesNo:
        e.yes = v.isNumber() ? v.number() != 0 : !v.bytes.empty();
        return e;
    case Byte:
    case Integer:
    case Long: {
        std::int64_t n = 0;
        if (!integerOf(v, n))
            return wrongKind();
        const std::int64_t lo = c.type == Byte ? 0 : c.type == Integer ? -32768 : INT32_MIN;
        const std::int64_t hi = c.type == Byte ? 255 : c.type == Integer ? 32767 : INT32_MAX;
        if (n < lo || n > hi)
            return wrongKind();
        if (c.type == Byte)
            e.bytes += char(n);
        else if (c.type == Integer)
            appendRaw(e.bytes, std::int16_t(n));
        else
            appendRaw(e.bytes, std::int32_t(n));
        return e;
    }
    case Money: {
        std::int64_t scaled = 0;
        if (v.kind == CellValue::Kind::Currency) {
            scaled = v.integer;
        } else if (v.kind == CellValue::Kind::Integer) {
            if (v.integer > INT64_MAX / 10000 || v.integer < INT64_MIN / 10000)
                return wrongKind();
            scaled = v.integer * 10000;
        } else if (v.kind == CellValue::Kind::Double || v.kind == CellValue::Kind::Single) {
            const double s = std::round(v.real * 10000.0);
            if (!std::isfinite(s) || std::fabs(s) >= 9.2e18)
                return wrongKind();
            scaled = std::int64_t(s);
        } else {
            return wrongKind();
        }
        appendRaw(e.bytes, scaled);
        return e;
    }
    case Float:
    case Double: {
        double d = 0;
        if (v.kind == CellValue::Kind::Double || v.kind == CellValue::Kind::Single)
            d = v.real;
        else if (v.isNumber())
            d = v.number();
        else
            return wrongKind();
        if (c.type == Float) {
            if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
                return wrongKind();
            appendRaw(e.bytes, float(d));
        } else {
            appendRaw(e.bytes, d);
        }
        return e;
    }
    case DateTime:
        if (v.kind != CellValue::Kind::Date)
            return wrongKind();
        appendRaw(e.bytes, dayNumber(v.integer));
        return e;
    case Text: {
        const QString text = textOf(v);
        if (text.size() > c.length / 2) {
            error = QStringLiteral("字段“%1”的文字超过 %2 个字符").arg(c.name).arg(c.length / 2);
            return EncodedValue{};
        }
        e.bytes = encodeText(text, c.compressible);
        return e;
    }
    case Memo:
        e.bytes = encodeText(textOf(v), c.compressible);
        return e;
    case Ole:
    case Binary:
        if (v.kind == CellValue::Kind::Bytes || v.kind == CellValue::Kind::Text)
            e.bytes.assign(v.bytes);
        else
            e.bytes = cellText(v);
        return e;
    default:
        return wrongKind();
    }
}

std::string assembleRow(const std::vector<Column>& columns, int varCount,
                        const std::vector<EncodedValue>& values) {
    int fixedSize = 0;
    for (const Column& c : columns)
        if (c.fixed)
            fixedSize = std::max(fixedSize, c.fixedOffset + fixedLength(c.type));
    const int columnCount = int(columns.size());
    std::string row;
    append16(row, unsigned(columnCount));
    row.append(std::size_t(fixedSize), '\0');
    std::string mask(std::size_t((columnCount + 7) / 8), '\0');
    std::vector<unsigned> varOffsets(std::size_t(varCount), 0);
    std::vector<const Column*> byVarIndex(std::size_t(varCount), nullptr);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        const EncodedValue& v = values[i];
        if (!c.fixed) {
            byVarIndex[std::size_t(c.varIndex)] = &c;
            continue;
        }
        if (c.type == YesNo) {
            if (!v.isNull && v.yes)
                mask[std::size_t(c.number / 8)] |= char(1 << (c.number % 8));
            continue;
        }
        if (v.isNull)
            continue;
        mask[std::size_t(c.number / 8)] |= char(1 << (c.number % 8));
        std::memcpy(row.data() + 2 + c.fixedOffset, v.bytes.data(), v.bytes.size());
    }
    if (varCount == 0)
        return row + mask;
    for (int k = 0; k < varCount; ++k) {
        varOffsets[std::size_t(k)] = unsigned(row.size());
        const Column* c = byVarIndex[std::size_t(k)];
        if (!c)
            continue;
        const EncodedValue& v = values[std::size_t(c - columns.data())];
        if (v.isNull)
            continue;
        mask[std::size_t(c->number / 8)] |= char(1 << (c->number % 8));
        row += v.bytes;
    }
    append16(row, unsigned(row.size())); // where the variable part ends
    for (int k = varCount; k-- > 0;)
        append16(row, varOffsets[std::size_t(k)]);
    append16(row, unsigned(varCount));
    return row + mask;
}

} // namespace morvane::engine::jet
