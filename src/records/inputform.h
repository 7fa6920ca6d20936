#pragma once

#include "engine/value.h"

#include <QDate>
#include <QString>

namespace morvane {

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

} // namespace morvane
