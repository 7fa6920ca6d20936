#pragma once

#include "records/recordcommands.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace morvane {

class Prompt;
class TableView;
namespace engine {
class Database;
}

// Double entry: the paper forms of a table are entered a second time, blind,
// into a second-entry table of the same structure; the two entries are then
// compared field by field, and each difference is resolved in the main table.

// The second-entry table of a table.
QString secondEntryTableName(const QString& table);

// "二次录入": the table's second-entry table, made when it is not there yet:
// the same fields with their attributes, the same key index and the same
// checks. Returns its name; nothing after telling why through the prompt (a
// table of that name with other fields, a name too long, the store refusing).
std::optional<QString> openSecondEntryTable(engine::Database& db, const QString& table,
                                            Prompt& prompt);

struct EntryDifference {
    QString key;
    QString field;
    QString first;  // as the main table shows it
    QString second; // as the second-entry table shows it
};

struct FieldErrorRate {
    QString field;
    int differences = 0;
    int compared = 0; // records entered twice
    double rate() const { return compared > 0 ? double(differences) / compared : 0.0; }
};

struct DoubleEntryComparison {
    QList<EntryDifference> differences; // by the main table's order, then field order
    QList<FieldErrorRate> fields;       // every field but the key
    int pairs = 0;                      // records entered twice
    QStringList onlyFirst;              // keys entered once, in the main table
    QStringList onlySecond;             // keys entered only the second time
    QStringList repeatedKeys;           // keys that pair no record (held by several)
    int differing() const;
    int compared() const;
    double rate() const { return compared() > 0 ? double(differing()) / compared() : 0.0; }
};

// "核对二次录入": pairs the records of the table and its second-entry table by
// their key (the first field, trimmed) and compares every other field's shown
// text. Nothing after telling why through the prompt (no second-entry table, a
// table that cannot be read).
std::optional<DoubleEntryComparison> compareDoubleEntry(engine::Database& db, const QString& table,
                                                        Prompt& prompt);

// The comparison as lines: each difference (key, field, first, second, tab
// separated), then each field's rate and the overall rate
// ("错误率\t体重\t2/50\t4.00%").
QStringList comparisonLines(const DoubleEntryComparison& comparison);

// A difference resolved: the main table's record with that key takes the text
// for the field, through the record commands, so the checks apply.
RecordCommandResult resolveDifference(TableView& main, const QString& key, const QString& field,
                                      const QString& text, Prompt& prompt);

} // namespace morvane
