#pragma once

#include "engine/value.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// What every store that keeps a history shares beside engine/history.h.
namespace morvane::engine {

// Reads what appendCanonical wrote; nothing for anything else.
std::optional<Value> valueFromCanonical(QByteArrayView bytes);
// Who and what make the changes of this program, as entries name them.
QString historyUser();
QString historyProgram();

} // namespace morvane::engine
