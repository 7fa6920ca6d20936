#pragma once

#include "engine/value.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace morvane {

namespace engine {
class Database;
}
struct FieldInfo;

// The record input form's rules that are not about widgets: how a typed date
// is normalised and which value each box gives the record.

// A typed date as "yyyy-mm-dd", or an empty text when it is no valid date.
// Up to three parts separated by "/" or "-" (anything after a third separator
// is dropped); each part's leading number, whole part, gives the year (1000 to
// 2999), the month and the day. 29 February is a date in leap years.
// Was NormaliseDate.
QString normaliseDate(QStringView text);

// Whether the box feeds a new record or changes an existing one: a few rules
// differ (an emptied Memo).
enum class FormUse { Add, Modify };

// The value a box's text gives a field of that type, handed to the engine,
// whose value rules then decide what is stored or refuse it. The text is
// trimmed first. An empty Text (and, when adding, an empty Memo) gives a
// single space; an empty number gives 0; an empty date gives today's date;
// a typed date is written "yyyy-mm-dd" when it reads as one, otherwise it is
// handed on as typed (and refused). An empty Time box gives no value (null).
engine::Value boxValue(int type, const QString& boxText, FormUse use,
                       const QDate& today = QDate::currentDate());

// The properties of a field as the form shows them while its box is edited:
// name, description, type, and for Text its size and the file hint, then the
// dictionary, each item followed by two line feeds.
QString fieldPropertiesText(const FieldInfo& field);

// How many characters a box takes: the size for Text, 10 for a date, 6 for
// Integer, 8 for Time; 0 (no limit) for the rest.
int boxMaxLength(const FieldInfo& field);

// The values a dictionary table offers: the texts of its second field, in the
// order of its records. Nothing when no table has exactly that name (letter
// case counts) or it cannot be read; an empty list when it has no record.
std::optional<QStringList> dictionaryValues(engine::Database& db, const QString& table);

// How a field's caption is coloured: by dictionary first, then file flag.
enum class CaptionKind { Plain, Dictionary, File };
CaptionKind captionKind(const FieldInfo& field);

} // namespace morvane
