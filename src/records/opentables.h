#pragma once

#include <QString>
#include <array>
#include <memory>
#include <vector>

namespace morvane {

class TableDocument;
namespace engine {
class Database;
} // namespace engine

// The tables that have a record browser open, and the document of each open
// table: every window and command on a table of a database shares one
// document, which lives while one of them holds it.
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

    // The document of a table of a database (the name ignoring letter case):
    // the one its other users hold, or a new, empty one. The last user to let
    // it go drops it.
    std::shared_ptr<TableDocument> document(const engine::Database* database, const QString& table);
    // How many documents have a user.
    int documentCount() const;

private:
    struct Shared {
        const engine::Database* database;
        QString table;
        std::weak_ptr<TableDocument> document;
    };

    std::array<QString, 201> slots_;
    std::vector<Shared> documents_;
};

} // namespace morvane
