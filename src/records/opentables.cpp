/*
 * Keeps two independent records: a fixed array of names, where an empty string marks a free slot,
 * and a list of weak references through which callers share documents.
 */
#include "records/opentables.h"

#include "records/tabledocument.h"

#include <algorithm>

namespace morvane {

void OpenTables::registerOpenTable(const QString& name) {
    for (QString& slot : slots_)
        if (slot.isEmpty()) {
            // A name already held is not looked for: registering "A" twice fills two slots, and
            // isTableOpen stays true until unregisterOpenTable has run twice.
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

// Leaves documents_ alone, since a document's life depends on its holders.
void OpenTables::clear() {
    for (QString& slot : slots_)
        slot.clear();
}

std::shared_ptr<TableDocument> OpenTables::document(const engine::Database* database,
                                                    const QString& table) {
    std::erase_if(documents_, [](const Shared& s) { return s.document.expired(); });
    for (const Shared& s : documents_)
        if (s.database == database && s.table.compare(table, Qt::CaseInsensitive) == 0)
            if (auto held = s.document.lock())
                return held;
    auto made = std::make_shared<TableDocument>();
    // Only a weak reference is kept, so the returned pointer is the sole owner at first.
    documents_.push_back({database, table, made});
    return made;
}

int OpenTables::documentCount() const {
    // Expired entries stay until the next document() call, so the vector's size could overcount.
    return int(std::count_if(documents_.begin(), documents_.end(),
                             [](const Shared& s) { return !s.document.expired(); }));
}

} // namespace morvane
