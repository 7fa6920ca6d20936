#pragma once

#include <QString>
#include <array>

namespace morvane {

// The tables that have a record browser open: 201 slots, empty when free.
class OpenTables {
public:
    // Stores the name in the first free slot; nothing when every slot is taken.
    void RegisterOpenTable(const QString& name);
    // Frees the first slot holding the name, ignoring letter case.
    void UnregisterOpenTable(const QString& name);
    bool IsTableOpen(const QString& name) const;
    void clear();

private:
    std::array<QString, 201> slots_;
};

} // namespace morvane
