#pragma once

#include "engine/engine.h"

#include <optional>

namespace morvane::engine {

// The engine's value rules, the same for every backend: which value a field of
// a given type stores for a value handed to a statement, and which values it
// refuses. A stored value is a Value too: null, qint64 for Yes/No (-1/0),
// Byte, Integer, Long and Currency (ten-thousandths), double for Single and
// Double, the text "yyyy-MM-dd[ hh:mm:ss]" for Date and Time, QString for Text
// and Memo, QByteArray for Binary.

// The field types the engine knows.
bool isKnownType(int type);
// A field definition with the size its type always has (Text and Binary keep
// the size they are given).
FieldDef withOwnSize(FieldDef f);

// The number a text denotes by the engine's rule (blanks around it allowed; an
// exponent may be written with E or D); for Yes/No fields also True/Yes/On
// (-1) and False/No/Off (0), any case. Nothing for any other text.
std::optional<double> numberFromText(QStringView text, int type);

// An amount of money as an exact count of ten-thousandths. Fractions beyond
// four places round half to even and set *rounded.
enum class CurrencyParse { Ok, NotANumber, Overflow };
CurrencyParse currencyFromText(QStringView text, qint64& tenThousandths, bool* rounded = nullptr);

// Shortest decimal text that reads back as exactly this double ("0.1",
// "0.30000000000000004", "1E+20").
QString exactDoubleText(double value);

// What a field stores for a value put into it. Raises TypeMismatch, Overflow
// or ValueTooLong when it cannot. Compare is for values only compared with the
// field (a key in a condition), which may be longer than the field holds.
enum class Use { Store, Compare };
Value storedValue(const FieldDef& field, const Value& value, Use use = Use::Store);

// What a field redefined as `to` stores for a value stored under the
// definition `from`. A value of the same type is carried over untouched (a
// Text value must still fit); across types the value converts from what is
// stored, never from its display text, and any value that would not come back
// exactly is refused (raises TypeMismatch, Overflow or ValueTooLong). Yes/No
// becomes -1/0 in number fields. Null stays null.
Value convertedStoredValue(const FieldDef& from, const FieldDef& to, const Value& stored);

} // namespace morvane::engine
