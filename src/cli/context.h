#pragma once

#include "cli/invocation.h"
#include "common/prompt.h"
#include "db/databasestate.h"
#include "records/opentables.h"
#include "settings/settings.h"

#include <initializer_list>
#include <optional>

namespace morvane {
class Grid;
}

namespace morvane::cli {

// Message boxes become lines on standard error; questions take the answer that
// the command line gave (--yes), or the safe one.
class CliPrompt final : public Prompt {
public:
    void inform(const QString& title, const QString& text, Icon = Icon::Information) override;
    bool ask(const QString& title, const QString& text, Icon = Icon::Question) override;
    bool yes = false;
    // A question got the safe answer: the command did not do what it was asked.
    bool declined = false;
};

// A table of the open database as the catalogue lists it.
struct ListedTable {
    QString name;     // as stored
    int position = 0; // in the engine's table list
};

// What every verb works with: its command line, the prompt service, the
// settings and the database state.
class Context {
public:
    explicit Context(Invocation invocation);

    const Invocation& invocation() const { return inv_; }
    const QStringList& args() const { return inv_.args; }
    CliPrompt& prompt() { return prompt_; }
    Settings& settings() { return settings_; }
    DatabaseState& state() { return state_; }
    engine::Database* db() const { return state_.currentDatabase(); }
    // The documents of the tables the command has open, shared as the
    // desktop's session shares them.
    OpenTables& openTables() { return openTables_; }

    // Checks the positional arguments (at least min, at most max; -1: any
    // number) and that only the allowed options were given. Raises UsageError.
    void expect(qsizetype min, qsizetype max,
                std::initializer_list<const char16_t*> allowed = {}) const;
    // Opens the database, or tells why not and returns false.
    bool open(const QString& path);
    // Opens the database named by the first argument and finds the table the
    // catalogue lists under the name of the second (ignoring case); nothing
    // after a message when either fails.
    std::optional<ListedTable> openTable();
    // The grid column with that heading (exact first, then ignoring case), or
    // -1 after a message.
    int columnOf(const Grid& grid, const QString& heading);
    // The same for a heading that names a field: a field's column comes
    // before the row-number column, so that a field named "序号" is found.
    int fieldColumnOf(const Grid& grid, const QString& heading);

private:
    Invocation inv_;
    CliPrompt prompt_;
    Settings settings_;
    DatabaseState state_;
    OpenTables openTables_;
};

// Prints a line of UTF-8 text.
void printLine(std::FILE* out, const QString& text);

} // namespace morvane::cli
