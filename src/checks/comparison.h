#pragma once

#include "db/fieldtypes.h"
#include "engine/value.h"

#include <optional>

namespace morvane {

// How the checks compare values: numbers with numbers (Currency, Yes/No and
// the number types together), dates with dates, texts with texts.
enum class ValueKind { None, Number, Date, Text };
ValueKind valueKind(int type);

// A bound or a rule's value as the field stores it; for dates "today" is the
// day it runs. Raises engine::Error when the text is no value of the field's
// type.
engine::Value boundValue(const FieldInfo& field, const QString& text);

// Whether a stored value counts as not entered: null, or a text of blanks
// (an empty Text box stores a blank).
bool isBlank(const engine::Value& stored);

// The order of two stored values of fields of these types: negative, 0 or
// positive; nothing when either is blank or they do not compare. A date
// without a time of day compares with the day of one that has it.
std::optional<int> compareStored(const engine::Value& a, int typeA, const engine::Value& b,
                                 int typeB);

// A stored value as the messages show it.
QString storedText(const engine::Value& stored, int type);

} // namespace morvane
