#pragma once

#include "common/cellvalue.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <variant>

namespace morvane::engine {

// The engine's field type codes (the Access engine's own numbering).
enum TypeCode : int {
    Boolean = 1,
    Byte = 2,
    Integer = 3,
    Long = 4,
    Currency = 5,
    Single = 6,
    Double = 7,
    Date = 8,
    Binary = 9,
    Text = 10,
    Memo = 12,
    Time = 22,
};

bool isNumericType(int type);

// A value handed to a statement. Texts are converted to the field's type by
// the engine's rules; numbers go into number fields as they are.
using Value = std::variant<std::monostate, QString, double, qint64, QByteArray>;

inline Value nullValue() {
    return std::monostate{};
}

// A value as a field of the type holds it (a stored value, see valuerules.h),
// typed for the records' document; text bytes are kept in scratch. Dates held
// as text become dates only when they read back as the same text.
CellValue cellOf(const Value& value, int type, std::string& scratch);
// The value a statement takes for a cell of a field of the type: numbers as
// numbers (Currency through its exact text), dates as their text.
Value valueOf(const CellValue& cell);

} // namespace morvane::engine
