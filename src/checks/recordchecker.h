#pragma once

#include "checks/checks.h"
#include "engine/value.h"
#include "records/inputform.h"

#include <QHash>
#include <QRegularExpression>
#include <functional>

namespace morvane {

// One check a record fails.
struct CheckFailure {
    int field = -1;  // the box it is shown beside: the field, or a rule's left field
    QString rule;    // the rule's name; empty for a field's own check
    QString message; // names the field in its words ("体重必须在 20 与 300 之间")
    bool confirmable = false;
    bool operator==(const CheckFailure&) const = default;
};

// The values a dictionary table offers (dictionaryValues), or nothing when it
// cannot be read.
using DictionaryReader = std::function<std::optional<QStringList>(const QString& dictionary)>;

// Applies a table's checks to records. Stored values are those the engine's
// value rules give (engine::storedValue); box texts are read as the form reads
// them. A value not entered passes every check but must-enter; a rule with an
// operand not entered passes.
class RecordChecker {
public:
    RecordChecker(TableChecks checks, QList<FieldInfo> fields, DictionaryReader dictionaries);
    // The table's checks, its dictionaries read from the database. Raises
    // engine::Error when the checks cannot be read.
    static RecordChecker forTable(engine::Database& db, const QString& table,
                                  const QList<FieldInfo>& fields);

    bool isEmpty() const { return checks_.isEmpty(); }
    const TableChecks& checks() const { return checks_; }
    const QList<FieldInfo>& fields() const { return fields_; }

    // The first of the field's own checks the value fails: must-enter, range,
    // legal values, pattern.
    std::optional<CheckFailure> checkField(int field, const engine::Value& stored) const;
    // Every check the record fails: the fields' own first, then the rules.
    // Only the fields in `fieldsToCheck` and the rules touching one of them
    // count, when it is given (a change checks what it changes).
    QList<CheckFailure> checkRecord(const QList<engine::Value>& stored,
                                    const QList<int>* fieldsToCheck = nullptr) const;

    // The same for box texts. A box whose text its field refuses (refusedBox
    // says why) gives no value here and is left to that refusal.
    std::optional<CheckFailure> checkBox(int field, const QString& text, FormUse use) const;
    QList<CheckFailure> checkBoxes(const QStringList& texts, FormUse use,
                                   const QStringList& unchanged = {}) const;

private:
    struct Rule {
        RecordRule rule;
        std::optional<ParsedRule> parsed;
        QString problem;
    };
    std::optional<CheckFailure> checkRule(const Rule& r, const QList<engine::Value>& stored) const;
    const QStringList* dictionary(const QString& name) const;

    TableChecks checks_;
    QList<FieldInfo> fields_;
    DictionaryReader read_;
    QList<Rule> rules_;
    QList<QRegularExpression> patterns_; // one per field
    mutable QHash<QString, std::optional<QStringList>> dictionaries_;
};

// A box's stored value, or null when its text gives none.
engine::Value storedBoxValue(const FieldInfo& field, const QString& text, FormUse use);

} // namespace morvane
