#pragma once

#include "records/inputform.h"

#include <QStringList>
#include <optional>

namespace morvane {

class Prompt;
struct FieldInfo;
namespace engine {
class Database;
}

// The checks of a record typed in the input form, applied before it is
// stored (the record commands call this once per try). Every failed check is
// told in one message, one line each, and the record is refused; when only
// confirmable rules fail, those the form has not confirmed already are asked
// about ("确认后仍然保存？"), and a No refuses the record. Returns the names of
// the confirmable rules the record breaks and the user confirmed, to be kept
// with it; nothing when the record is refused. A change (unchanged given)
// checks the boxes it changes and the rules touching them.
std::optional<QStringList> checkEntry(engine::Database& db, const QString& table,
                                      const QList<FieldInfo>& fields, const QStringList& texts,
                                      FormUse use, const QStringList& unchanged,
                                      const QStringList& confirmedInForm, Prompt& prompt);

// The question asked for confirmable rules that fail.
inline const QString ConfirmAnyway = QStringLiteral("确认后仍然保存");

} // namespace morvane
