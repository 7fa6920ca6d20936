#include "records/opentables.h"

namespace morvane {

void OpenTables::registerOpenTable(const QString& name) {
    for (QString& slot : slots_)
        if (slot.isEmpty()) {
            slot = name;
            return;
        }
}

void OpenTables::unregisterOpenTable(const QString& name) {
    for (QString& slot : slots_)
        if (!slot.isEmpty() && slot.compare(name, Qt::CaseInsensitive) == 0) {
            slot.clear();
            return;
        }
}

bool OpenTables::isTableOpen(const QString& name) const {
    for (const QString& slot : slots_)
        if (!slot.isEmpty() && slot.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void OpenTables::clear() {
    for (QString& slot : slots_)
        slot.clear();
}

} // namespace morvane
