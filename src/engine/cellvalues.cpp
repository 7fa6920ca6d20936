/*
 * Converts single values between the engine's stored form and the typed cells that documents are
 * filled with. Going in, the held alternative is tested first and the field's type code then picks
 * the cell's kind; going out, the kind alone decides. The two are not exact inverses: a Currency
 * integer comes back as text.
 */
#include "engine/value.h"

namespace morvane::engine {

// Text and byte values overwrite scratch; numbers leave it untouched.
CellValue cellOf(const Value& value, int type, std::string& scratch) {
    using Kind = CellValue::Kind;
    if (const auto* i = std::get_if<qint64>(&value)) {
        switch (type) {
        case Boolean:
            return CellValue::ofInteger(*i, Kind::YesNo);
        case Currency:
            return CellValue::ofInteger(*i, Kind::Currency);
        // A whole number in a Single or Double field becomes a real, so 3 turns into 3.0.
        case Single:
            return CellValue::ofReal(double(*i), Kind::Single);
        case Double:
            return CellValue::ofReal(double(*i));
        default:
            return CellValue::ofInteger(*i);
        }
    }
    if (const auto* d = std::get_if<double>(&value))
        return CellValue::ofReal(*d, type == Single ? Kind::Single : Kind::Double);
    if (const auto* s = std::get_if<QString>(&value)) {
        scratch = s->toStdString();
        std::int64_t seconds = 0;
        // Text becomes a Date cell only if that cell prints exactly the same text; any other
        // spelling stays text, unchanged.
        if ((type == Date || type == Time) && parseStoredDate(scratch, seconds)) {
            const CellValue date = CellValue::ofInteger(seconds, Kind::Date);
            if (cellText(date) == scratch)
                return date;
        }
        return CellValue::ofBytes(scratch);
    }
    if (const auto* b = std::get_if<QByteArray>(&value)) {
        scratch.assign(b->constData(), std::size_t(b->size()));
        return CellValue::ofBytes(scratch, Kind::Bytes);
    }
    return {};
}

Value valueOf(const CellValue& cell) {
    using Kind = CellValue::Kind;
    switch (cell.kind) {
    case Kind::Null:
        return std::monostate{};
    case Kind::Integer:
    case Kind::YesNo:
        // Yes/No loses its kind here and returns as a plain integer.
        return qint64(cell.integer);
    case Kind::Double:
    case Kind::Single:
        return cell.real;
    case Kind::Currency:
    case Kind::Date:
        return cellQText(cell);
    case Kind::Text:
        return QString::fromUtf8(cell.bytes.data(), qsizetype(cell.bytes.size()));
    case Kind::Bytes:
        return QByteArray(cell.bytes.data(), qsizetype(cell.bytes.size()));
    }
    return std::monostate{};
}

} // namespace morvane::engine
