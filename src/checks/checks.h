#pragma once

#include "common/result.h"
#include "db/fieldtypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace morvane {

namespace engine {
class Database;
}

// The checks a table's records must pass at entry: per field a range, a
// must-enter flag, legal values from the field's dictionary and a pattern; and
// rules between the fields of a record. They are kept with the table inside the
// database file (engine/tablenotes.h), never in the attribute file, whose
// format other programs read.

// The word a date bound takes for the day the check runs.
inline const QString TodayWord = QStringLiteral("today");

// One field's checks.
struct FieldCheck {
    QString field;
    QString minimum; // a number, a date or "today"; empty: no lower bound
    QString maximum; // the same for the upper bound
    bool required = false;
    bool legal = false; // only the values of the field's dictionary table
    QString pattern;    // a regular expression the whole text must match

    bool isEmpty() const {
        return minimum.isEmpty() && maximum.isEmpty() && !required && !legal && pattern.isEmpty();
    }
    bool operator==(const FieldCheck&) const = default;
};

// A rule between fields of a record, written as one comparison
// ("就诊日期 >= 出生日期", "收缩压 > 舒张压", "年龄 <= 120"), with the message the
// user sees when a record breaks it. A confirmable rule allows exceptions: the
// user may confirm the record, and the confirmation is kept with it.
struct RecordRule {
    QString name;
    QString expression;
    QString message;
    bool confirmable = false;
    bool operator==(const RecordRule&) const = default;
};

struct TableChecks {
    QList<FieldCheck> fields;
    QList<RecordRule> rules;

    bool isEmpty() const { return fields.isEmpty() && rules.isEmpty(); }
    // The field's checks (ignoring letter case); an empty one when it has none.
    FieldCheck checkOf(const QString& field) const;
    // Replaces the field's checks; an empty check removes them.
    void setCheck(const FieldCheck& check);
    // The rule of that name (ignoring letter case), or -1.
    int ruleIndex(const QString& name) const;
    // Follows a field's new name, in its checks and in the rules; drops its
    // checks when newName is empty (rules naming it stay, and fail to check).
    void renameField(const QString& field, const QString& newName);
    bool operator==(const TableChecks&) const = default;
};

// The checks as the database keeps them, and back. checksFromText raises
// engine::Error (Damaged) for a text that is not what checksText writes.
QString checksText(const TableChecks& checks);
TableChecks checksFromText(const QString& text, const QString& table);

// The checks kept with the table; none when it has none or the store keeps
// none. Raises engine::Error when they cannot be read.
TableChecks loadChecks(engine::Database& db, const QString& table);
// Keeps the checks with the table (none: removes them). Raises engine::Error.
void saveChecks(engine::Database& db, const QString& table, const TableChecks& checks);

// The comparisons a rule may use.
enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

// A rule's expression read against the table's fields: a field on the left,
// a field or a value on the right.
struct ParsedRule {
    int left = -1;
    Comparison comparison = Comparison::Equal;
    int right = -1; // the right field, or -1 when it is a value
    QString value;  // the right value as written (quotes taken off)
    QString op;     // the operator as written
};

// Reads an expression; fails, naming the problem, when it is no comparison
// of two fields (or a field and a value) of kinds that compare: a number with
// a number, a date with a date, a text with a text.
Result<ParsedRule> parseRule(const QString& expression, const QList<FieldInfo>& fields);

// Why a field's checks cannot apply to it (a range on a field that holds no
// number or date, a bound that is no value of its type, a pattern that is no
// regular expression, legal values without a dictionary), or empty when they
// can.
QString checkProblem(const FieldCheck& check, const FieldInfo& field);

// Why a rule cannot apply to the table's fields, or empty when it can.
QString ruleProblem(const RecordRule& rule, const QList<FieldInfo>& fields);

// Reads the words of a field's checks as the command line gives them: min=V,
// max=V, required, legal, pattern=REGEX, none. Fails, naming it, on a word it
// does not know.
Result<FieldCheck> fieldCheckFromWords(const QString& field, const QStringList& words);
// The words that give back the check (for listing it).
QStringList fieldCheckWords(const FieldCheck& check);

// The confirmations of a table's confirmable rules: which records (by key) the
// user saved although they broke a rule.
struct RuleConfirmation {
    QString key;
    QString rule;
    QString time; // "yyyy-MM-dd hh:mm:ss"
};
QList<RuleConfirmation> loadConfirmations(engine::Database& db, const QString& table);
// Adds the record's confirmations of these rules. Raises engine::Error.
void recordConfirmations(engine::Database& db, const QString& table, const QString& key,
                         const QStringList& rules);

} // namespace morvane
