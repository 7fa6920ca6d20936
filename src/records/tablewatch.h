#pragma once

#include "engine/engine.h"

#include <QString>

namespace morvane {

// Whether another program changed a table since a browser read it, by the
// store's change mark (engine/recordchanges.h). A store that cannot tell
// never reports a change.
class TableWatch {
public:
    // Notes the mark as it is now: right after the table was read.
    void reset(engine::Database* db, const QString& table);
    // The notice for the user when the table changed since it was read and
    // that change was not told yet; empty otherwise (also when the mark
    // cannot be read: the next look tries again).
    QString changedSinceRead();

private:
    engine::Database* db_ = nullptr;
    QString table_;
    qint64 mark_ = -1;
};

} // namespace morvane
