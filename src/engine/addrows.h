#pragma once

#include <QString>

namespace morvane::engine::action {

// The records an import added to a table in one transaction, as one entry of
// the history (key: the first stored row, row: the last, new: the SHA-256 of
// their values in row and field order, each as appendCanonical writes it), so
// that a large import costs the history one entry, not one per record.
inline const QString AddRows = QStringLiteral("add-rows");

} // namespace morvane::engine::action
