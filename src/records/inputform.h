#pragma once

#include "engine/value.h"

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

// The text a date box keeps when the user leaves it: a typed date as
// "yyyy-mm-dd" (normaliseDate); a date with a time of day (it holds a ":"),
// an empty box and a text that is no date stay as typed, so nothing typed is
// lost and a text that is no date is refused when the record is confirmed.
QString dateBoxText(QStringView typed);

// Whether the box feeds a new record or changes an existing one: a few rules
// differ (an emptied Memo).
enum class FormUse { Add, Modify };

// The value a box's text gives a field of that type, handed to the engine,
// whose value rules then decide what is stored or refuse it. The text is
// trimmed first. An empty Text (and, when adding, an empty Memo) gives a
// single space, because file counts and the file check read it; an empty
// number, Currency, Yes/No, date, Time or Binary box gives no value (null).
// Yes/No also takes 是/真 and 否/假; Binary takes "0x" and hexadecimal digits
// (as the grid shows it) as those bytes. A date is read by dateBoxText, then
// as "yyyy-mm-dd" (with its time of day when one is typed). Raises the
// engine's TypeMismatch for a date box whose text is no date.
engine::Value boxValue(int type, const QString& boxText, FormUse use);

// What the form says a Yes/No box takes, beside the box and in its properties.
inline const QString YesNoHint = QStringLiteral("是/否");
inline const QString YesNoAccepted = QStringLiteral("是、否、真、假、True、False、-1、0");

// A box that keeps the record from being stored: its position and a message
// naming the field and the reason ("体重：'六十' 不是数字").
struct BoxRefusal {
    int box = -1;
    QString message;
};

// The first box of a record that cannot be stored as typed: an empty key
// (box 0) that was not empty already, or a box whose text its field refuses by boxValue and the
// engine's value rules (no number, no date, out of range, too long). Boxes whose text equals the
// same entry of `unchanged` are not read (a change writes only what the user changed). Nothing when
// every box gives its field a value.
std::optional<BoxRefusal> refusedBox(const QList<FieldInfo>& fields, const QStringList& texts,
                                     FormUse use, const QStringList& unchanged = {});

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
