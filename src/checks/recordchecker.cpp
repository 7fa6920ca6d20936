/*
 * Judges records against a table's checks, either as stored values or as the texts of form boxes.
 * The constructor compiles the patterns and parses the rules once, so that one checker can serve
 * many records. Box texts are first turned into stored values, so both ways in share the same
 * field and rule tests. A check that cannot be carried out, such as a broken rule or an unreadable
 * dictionary, is reported as a failure instead of being passed over.
 */
#include "checks/recordchecker.h"

#include "checks/comparison.h"
#include "engine/engine.h"
#include "engine/valuerules.h"

namespace morvane {

using engine::Value;

namespace {

// Only the sign of the order matters. An order of -1 satisfies NotEqual, Less and LessOrEqual and
// no other comparison.
bool holds(Comparison c, int order) {
    switch (c) {
    case Comparison::Equal:
        return order == 0;
    case Comparison::NotEqual:
        return order != 0;
    case Comparison::Less:
        return order < 0;
    case Comparison::LessOrEqual:
        return order <= 0;
    case Comparison::Greater:
        return order > 0;
    case Comparison::GreaterOrEqual:
        return order >= 0;
    }
    return true;
}

// Affects the wording of messages only; the bound itself is worked out by boundValue.
QString boundWords(const QString& bound) {
    return bound.trimmed().compare(TodayWord, Qt::CaseInsensitive) == 0 ? QStringLiteral("今天")
                                                                        : bound.trimmed();
}

} // namespace

// A text the field cannot take gives null instead of an error, so the record's other boxes can
// still be checked.
Value storedBoxValue(const FieldInfo& f, const QString& text, FormUse use) {
    try {
        return engine::storedValue({f.name, f.type, f.size}, boxValue(f.type, text, use),
                                   engine::Use::Compare);
    } catch (const engine::Error&) {
        return engine::nullValue();
    }
}

// The arguments are moved into the members, so the body must read fields_ and checks_ and not the
// emptied parameters.
RecordChecker::RecordChecker(TableChecks checks, QList<FieldInfo> fields,
                             DictionaryReader dictionaries)
    : checks_(std::move(checks)), fields_(std::move(fields)), read_(std::move(dictionaries)) {
    // Every field gets an entry, even without a pattern, to keep this list in step with fields_.
    // Anchoring makes the pattern cover the whole text: "\d{3}" accepts "123" and refuses "1234".
    for (const FieldInfo& f : fields_)
        patterns_ << QRegularExpression(
            QRegularExpression::anchoredPattern(checks_.checkOf(f.name).pattern));
    for (const RecordRule& r : checks_.rules) {
        Rule rule{r, std::nullopt, {}};
        // A rule that does not parse is kept with its reason, so that checkRule can report it for
        // each record.
        if (const Result<ParsedRule> parsed = parseRule(r.expression, fields_))
            rule.parsed = *parsed;
        else
            rule.problem = parsed.error();
        rules_ << rule;
    }
}

RecordChecker RecordChecker::forTable(engine::Database& db, const QString& table,
                                      const QList<FieldInfo>& fields) {
    // The reader holds a reference to the database and runs only when a dictionary is first
    // needed, so the database must outlive the checker.
    return RecordChecker(loadChecks(db, table), fields,
                         [&db](const QString& name) { return dictionaryValues(db, name); });
}

// Reads each dictionary at most once per checker and remembers a failed read as well, so later
// edits are seen only by a new checker. The pointer leads into the cache and should not be kept
// across another call, since an insertion may move the entries.
const QStringList* RecordChecker::dictionary(const QString& name) const {
    auto it = dictionaries_.find(name);
    if (it == dictionaries_.end())
        it = dictionaries_.insert(name, read_ ? read_(name) : std::nullopt);
    return it->has_value() ? &**it : nullptr;
}

// Stops at the first failure, so a field yields at most one message. The order matters: the later
// tests can assume that the value is not blank.
std::optional<CheckFailure> RecordChecker::checkField(int i, const Value& stored) const {
    if (i < 0 || i >= fields_.size())
        return std::nullopt;
    const FieldInfo& f = fields_[i];
    const FieldCheck c = checks_.checkOf(f.name);
    if (c.isEmpty())
        return std::nullopt;
    auto failure = [&](const QString& message) { return CheckFailure{i, {}, message, false}; };
    // A blank can fail only the must-enter check; range, dictionary and pattern are not tried on
    // it.
    if (isBlank(stored))
        return c.required ? std::optional(failure(QStringLiteral("%1必须填写").arg(f.name)))
                          : std::nullopt;
    // One message serves both bounds, so with limits 20 and 300 a value of 310 is told the whole
    // range and not just the limit it crossed.
    if (!c.minimum.isEmpty() || !c.maximum.isEmpty()) {
        const bool dates = valueKind(f.type) == ValueKind::Date;
        QString message;
        if (!c.minimum.isEmpty() && !c.maximum.isEmpty())
            message = QStringLiteral("%1必须在 %2 与 %3 之间")
                          .arg(f.name, boundWords(c.minimum), boundWords(c.maximum));
        else if (!c.minimum.isEmpty())
            message = (dates ? QStringLiteral("%1不能早于 %2") : QStringLiteral("%1不能小于 %2"))
                          .arg(f.name, boundWords(c.minimum));
        else
            message = (dates ? QStringLiteral("%1不能晚于 %2") : QStringLiteral("%1不能大于 %2"))
                          .arg(f.name, boundWords(c.maximum));
        try {
            if (!c.minimum.isEmpty()) {
                // Bounds are inclusive: with a minimum of 20, the value 20 gives order 0 and
                // passes. When the two values do not compare there is no order, and this bound
                // does not object.
                const auto order = compareStored(stored, f.type, boundValue(f, c.minimum), f.type);
                if (order && *order < 0)
                    return failure(message);
            }
            if (!c.maximum.isEmpty()) {
                const auto order = compareStored(stored, f.type, boundValue(f, c.maximum), f.type);
                if (order && *order > 0)
                    return failure(message);
            }
        } catch (const engine::Error& e) {
            // A bound that cannot be read as a value of the field fails the record, so a mistyped
            // limit does not silently switch the check off.
            return failure(QStringLiteral("%1的界限不是它的值（%2）").arg(f.name, e.message()));
        }
    }
    if (c.legal) {
        const QStringList* values = dictionary(f.dictionary);
        if (!values)
            return failure(QStringLiteral("%1只能填字典 %2 中的值，但这个字典表读不出来")
                               .arg(f.name, f.dictionary));
        bool found = false;
        for (const QString& v : *values) {
            try {
                // Each entry is read as a value of the field's type first, so the match is by
                // value and not by spelling.
                const auto order = compareStored(stored, f.type, boundValue(f, v), f.type);
                if (order && *order == 0) {
                    found = true;
                    break;
                }
            } catch (const engine::Error&) {
                // A dictionary entry that is no value of the field matches nothing.
            }
        }
        if (!found)
            return failure(QStringLiteral("%1只能填字典 %2 中的值").arg(f.name, f.dictionary));
    }
    if (!c.pattern.isEmpty()) {
        // Validity is tested before matching because an invalid expression never matches, and
        // every text would then be blamed for the mistake in the pattern.
        const QRegularExpression& re = patterns_[i];
        if (!re.isValid())
            return failure(QStringLiteral("%1的格式 %2 不是正则表达式").arg(f.name, c.pattern));
        // Only values held as text are matched; for a number or a date the pointer is null and the
        // pattern is not applied.
        const auto* text = std::get_if<QString>(&stored);
        if (text && !re.match(text->trimmed()).hasMatch())
            return failure(QStringLiteral("%1不符合格式 %2").arg(f.name, c.pattern));
    }
    return std::nullopt;
}

std::optional<CheckFailure> RecordChecker::checkRule(const Rule& r,
                                                     const QList<Value>& stored) const {
    const QString message =
        r.rule.message.isEmpty()
            ? QStringLiteral("不符合规则 %1：%2").arg(r.rule.name, r.rule.expression)
            : r.rule.message;
    // Without a parsed rule no left field is known, so the failure is shown at box 0. It cannot be
    // confirmed, even if the rule itself allows it.
    if (!r.parsed)
        // A rule that no longer reads (a field renamed or deleted) is not
        // passed over in silence.
        return CheckFailure{0, r.rule.name,
                            QStringLiteral("规则 %1 不能检查：%2").arg(r.rule.name, r.problem),
                            false};
    const ParsedRule& p = *r.parsed;
    const FieldInfo& lf = fields_[p.left];
    std::optional<int> order;
    try {
        // A negative right operand means a fixed value, which is read as the left field's type;
        // otherwise the other field's stored value is used with its own type.
        order = p.right >= 0 ? compareStored(stored.value(p.left), lf.type, stored.value(p.right),
                                             fields_[p.right].type)
                             : compareStored(stored.value(p.left), lf.type, boundValue(lf, p.value),
                                             lf.type);
    } catch (const engine::Error& e) {
        return CheckFailure{p.left, r.rule.name,
                            QStringLiteral("规则 %1 不能检查：%2").arg(r.rule.name, e.message()),
                            false};
    }
    // No order means an operand is blank or the two do not compare, and the rule passes. For a
    // Less rule, 5 against 3 gives a positive order and fails.
    if (!order || holds(p.comparison, *order))
        return std::nullopt;
    return CheckFailure{p.left, r.rule.name, message, r.rule.confirmable};
}

// The stored values must be in field order. A null list checks everything, whereas an empty one
// skips all field checks and every rule that parsed.
QList<CheckFailure> RecordChecker::checkRecord(const QList<Value>& stored,
                                               const QList<int>* only) const {
    QList<CheckFailure> failures;
    if (checks_.isEmpty())
        return failures;
    for (int i = 0; i < fields_.size(); ++i)
        if (!only || only->contains(i))
            if (auto f = checkField(i, stored.value(i)))
                failures << *f;
    for (const Rule& r : rules_) {
        // A rule is skipped only if neither operand is among the given fields. One that did not
        // parse has no known operands, so it is reported whatever was changed.
        if (only && r.parsed && !only->contains(r.parsed->left) &&
            !(r.parsed->right >= 0 && only->contains(r.parsed->right)))
            continue;
        if (auto f = checkRule(r, stored))
            failures << *f;
    }
    return failures;
}

std::optional<CheckFailure> RecordChecker::checkBox(int field, const QString& text,
                                                    FormUse use) const {
    if (field < 0 || field >= fields_.size())
        return std::nullopt;
    return checkField(field, storedBoxValue(fields_[field], text, use));
}

// With the earlier texts given, only boxes whose text differs count as changed; an empty list
// means a new record, and everything is checked.
QList<CheckFailure> RecordChecker::checkBoxes(const QStringList& texts, FormUse use,
                                              const QStringList& unchanged) const {
    QList<Value> stored;
    QList<int> changed;
    for (int i = 0; i < fields_.size(); ++i) {
        // Unchanged boxes are converted too, because a rule may compare a changed field with one
        // that was left alone.
        stored << storedBoxValue(fields_[i], texts.value(i), use);
        if (unchanged.isEmpty() || texts.value(i) != unchanged.value(i))
            changed << i;
    }
    return checkRecord(stored, unchanged.isEmpty() ? nullptr : &changed);
}

} // namespace morvane
