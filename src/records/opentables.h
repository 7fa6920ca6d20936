#pragma once

#include <QString>
#include <array>

namespace morvane {

// The tables that have a record browser open: 201 slots, empty when free.
class OpenTables {
public:
    // Stores the name in the first free slot; nothing when every slot is taken.
    // Was RegisterOpenTable.
    void registerOpenTable(const QString& name);
    // Frees the first slot holding the name, ignoring letter case.
    // Was UnregisterOpenTable.
    void unregisterOpenTable(const QString& name);
    // Was IsTableOpen.
    bool isTableOpen(const QString& name) const;
    void clear();

private:
    std::array<QString, 201> slots_;
};

} // namespace morvane
