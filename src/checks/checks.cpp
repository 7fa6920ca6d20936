/*
 * Holds the checks of a table in memory, converts them to and from the JSON notes kept with the
 * table, and validates them against its fields. Loading goes from note text through checksFromText
 * to TableChecks, and saving goes back through checksText, so both must agree on the JSON keys.
 * Rule expressions stay plain text; splitComparison cuts them both for parseRule and for
 * renameField. Names are matched ignoring letter case throughout. Unreadable notes raise an
 * engine::Error, while bad user input comes back as a message.
 */
#include "checks/checks.h"

#include "checks/comparison.h"
#include "engine/engine.h"
#include "engine/tablenotes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace morvane {

namespace {

const QString ChecksNote = QStringLiteral("checks");
const QString ConfirmationsNote = QStringLiteral("confirmations");

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

engine::Error damaged(const QString& table, const QString& what) {
    return engine::Error(engine::Error::Damaged,
                         QStringLiteral("数据表 %1 的%2读不出来。").arg(table, what));
}

// Checks only that the text is valid JSON; whether it is an object or an array is left to the
// caller. The last argument names the unreadable content in the message.
QJsonDocument noteDocument(const QString& text, const QString& table, const QString& what) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw damaged(table, what);
    return doc;
}

int fieldIndex(const QList<FieldInfo>& fields, const QString& name) {
    for (int i = 0; i < fields.size(); ++i)
        if (sameName(fields[i].name, name))
            return i;
    return -1;
}

// A rule's expression cut at its operator: the first one from the left, and
// at one place the longer one.
struct Comparing {
    QString left;
    QString op;
    Comparison comparison = Comparison::Equal;
    QString right;
};

// Cuts at the leftmost operator and trims both sides. In "年龄 <= 120" the operator stands at 3, so
// the left side is "年龄" and the right side, read from 3 + 2, is "120". Operators inside quotes are
// not treated specially, but one further right than the real operator does no harm.
std::optional<Comparing> splitComparison(const QString& expression) {
    // The two-character operators must come before their one-character parts. For "a <= b", "<="
    // is found at 2 first, and "<", also at 2, is then not further left and cannot replace it.
    static const QList<std::pair<QString, Comparison>> operators = {
        {QStringLiteral("<="), Comparison::LessOrEqual},
        {QStringLiteral(">="), Comparison::GreaterOrEqual},
        {QStringLiteral("<>"), Comparison::NotEqual},
        {QStringLiteral("<"), Comparison::Less},
        {QStringLiteral(">"), Comparison::Greater},
        {QStringLiteral("="), Comparison::Equal},
    };
    qsizetype at = -1;
    Comparing c;
    for (const auto& [op, comparison] : operators) {
        const qsizetype p = expression.indexOf(op);
        // Position beats list order: in "a = '<='" the "<=" at 5 is found first, but "=" at 2
        // replaces it.
        if (p >= 0 && (at < 0 || p < at)) {
            at = p;
            c.op = op;
            c.comparison = comparison;
        }
    }
    if (at < 0)
        return std::nullopt;
    c.left = expression.left(at).trimmed();
    c.right = expression.mid(at + c.op.size()).trimmed();
    return c;
}

} // namespace

FieldCheck TableChecks::checkOf(const QString& field) const {
    for (const FieldCheck& c : fields)
        if (sameName(c.field, field))
            return c;
    // The empty check still carries the name asked for, so a caller can fill it in and pass it to
    // setCheck.
    FieldCheck none;
    none.field = field;
    return none;
}

// Keeps at most one entry per field: an existing one is overwritten in place or removed, and a new
// one is added only if it has content, so no empty entries are stored.
void TableChecks::setCheck(const FieldCheck& check) {
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (sameName(fields[i].field, check.field)) {
            if (check.isEmpty())
                fields.removeAt(i);
            else
                fields[i] = check;
            // Leaving at once matters after a removal, because the later entries have moved down
            // by one.
            return;
        }
    if (!check.isEmpty())
        fields << check;
}

int TableChecks::ruleIndex(const QString& name) const {
    for (int i = 0; i < rules.size(); ++i)
        if (sameName(rules[i].name, name))
            return i;
    return -1;
}

// Works on the copy in memory alone; the caller has to save it.
void TableChecks::renameField(const QString& field, const QString& newName) {
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (sameName(fields[i].field, field)) {
            if (newName.isEmpty())
                fields.removeAt(i);
            else
                fields[i].field = newName;
            break;
        }
    // Rules name the field by its new name; a rule on a deleted field stays,
    // and says so when it is checked.
    if (newName.isEmpty())
        return;
    for (RecordRule& r : rules) {
        // An expression without an operator cannot be cut and is left as it is. The right side is
        // compared with its quotes still on, so the text value 'age' is not mistaken for the field
        // age.
        auto c = splitComparison(r.expression);
        if (!c || (!sameName(c->left, field) && !sameName(c->right, field)))
            continue;
        if (sameName(c->left, field))
            c->left = newName;
        // Tested separately from the left side, because a rule may name the same field on both.
        if (sameName(c->right, field))
            c->right = newName;
        // The rule is put together again with single blanks round the operator: renaming age to
        // years turns "age<=120" into "years <= 120".
        r.expression = c->left + u' ' + c->op + u' ' + c->right;
    }
}

// Without checks the text is empty and not an empty JSON object; checksFromText reads that back as
// no checks.
QString checksText(const TableChecks& checks) {
    if (checks.isEmpty())
        return {};
    QJsonArray fields;
    // Values at their default are left out, and the reader fills them in again: a field with only
    // a minimum of 1 gives {"field":"…","min":"1"}.
    for (const FieldCheck& c : checks.fields) {
        QJsonObject o{{QStringLiteral("field"), c.field}};
        if (!c.minimum.isEmpty())
            o.insert(QStringLiteral("min"), c.minimum);
        if (!c.maximum.isEmpty())
            o.insert(QStringLiteral("max"), c.maximum);
        if (c.required)
            o.insert(QStringLiteral("required"), true);
        if (c.legal)
            o.insert(QStringLiteral("legal"), true);
        if (!c.pattern.isEmpty())
            o.insert(QStringLiteral("pattern"), c.pattern);
        fields.append(o);
    }
    QJsonArray rules;
    for (const RecordRule& r : checks.rules)
        rules.append(QJsonObject{{QStringLiteral("name"), r.name},
                                 {QStringLiteral("expression"), r.expression},
                                 {QStringLiteral("message"), r.message},
                                 {QStringLiteral("confirmable"), r.confirmable}});
    const QJsonObject root{{QStringLiteral("fields"), fields}, {QStringLiteral("rules"), rules}};
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

TableChecks checksFromText(const QString& text, const QString& table) {
    TableChecks checks;
    if (text.isEmpty())
        return checks;
    const QJsonDocument doc = noteDocument(text, table, QStringLiteral("检查规则"));
    // Valid JSON can also be an array, which would otherwise read as a table without checks.
    if (!doc.isObject())
        throw damaged(table, QStringLiteral("检查规则"));
    const QJsonObject root = doc.object();
    // A missing or wrongly typed "fields" entry gives an empty array and so no field checks.
    for (const QJsonValue& v : root.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject o = v.toObject();
        FieldCheck c;
        c.field = o.value(QStringLiteral("field")).toString();
        c.minimum = o.value(QStringLiteral("min")).toString();
        c.maximum = o.value(QStringLiteral("max")).toString();
        c.required = o.value(QStringLiteral("required")).toBool();
        c.legal = o.value(QStringLiteral("legal")).toBool();
        c.pattern = o.value(QStringLiteral("pattern")).toString();
        // Also catches array elements that are no objects: they read as an empty object, which has
        // no field name.
        if (c.field.isEmpty())
            throw damaged(table, QStringLiteral("检查规则"));
        checks.fields << c;
    }
    for (const QJsonValue& v : root.value(QStringLiteral("rules")).toArray()) {
        const QJsonObject o = v.toObject();
        RecordRule r;
        r.name = o.value(QStringLiteral("name")).toString();
        r.expression = o.value(QStringLiteral("expression")).toString();
        r.message = o.value(QStringLiteral("message")).toString();
        r.confirmable = o.value(QStringLiteral("confirmable")).toBool();
        // A rule needs a name and an expression; its message may be empty and confirmable defaults
        // to false.
        if (r.name.isEmpty() || r.expression.isEmpty())
            throw damaged(table, QStringLiteral("检查规则"));
        checks.rules << r;
    }
    return checks;
}

TableChecks loadChecks(engine::Database& db, const QString& table) {
    return checksFromText(engine::tableNote(db, table, ChecksNote), table);
}

void saveChecks(engine::Database& db, const QString& table, const TableChecks& checks) {
    engine::setTableNote(db, table, ChecksNote, checksText(checks));
}

// Works in stages: cut the expression, find the left field, decide whether the right side is a
// field or a value, then test that the two compare. On success either right is a field index and
// value is empty, or right is -1 and value holds the text. The indexes point into the given list,
// so they are good only for fields in that same order.
Result<ParsedRule> parseRule(const QString& expression, const QList<FieldInfo>& fields) {
    auto fail = [](const QString& reason) { return Result<ParsedRule>::failure(reason); };
    const auto split = splitComparison(expression);
    if (!split)
        return fail(QStringLiteral("规则“%1”不是比较：要写成 字段 运算符 字段或值，运算符是 "
                                   "=、<>、<、<=、>、>= 之一")
                        .arg(expression));
    ParsedRule rule;
    rule.op = split->op;
    rule.comparison = split->comparison;
    const QString left = split->left;
    QString right = split->right;
    rule.left = fieldIndex(fields, left);
    if (rule.left < 0)
        return fail(QStringLiteral("规则“%1”左边的“%2”不是这个数据表的字段").arg(expression, left));
    // Tested before the quotes come off, so '' gets past here: a text field accepts it as an empty
    // value, while a number field refuses it in boundValue.
    if (right.isEmpty())
        return fail(QStringLiteral("规则“%1”右边没有字段或值").arg(expression));
    const FieldInfo& lf = fields[rule.left];
    // The length test keeps a single quote mark from counting as both the opening and the closing
    // one.
    const bool quoted = right.size() >= 2 && (right.front() == u'\'' || right.front() == u'"') &&
                        right.back() == right.front();
    // Quotes force a value: 'age' is a text even if the table has a field age. Without quotes a
    // field of that name wins, and only an unknown name is taken as a value.
    if (quoted) {
        right = right.mid(1, right.size() - 2);
    } else {
        rule.right = fieldIndex(fields, right);
    }
    if (valueKind(lf.type) == ValueKind::None)
        return fail(QStringLiteral("规则“%1”：字段 %2 的类型不能比较").arg(expression, lf.name));
    if (rule.right >= 0) {
        const FieldInfo& rf = fields[rule.right];
        // The kinds must match, not the exact types, so a Byte field may be compared with a Double
        // field.
        if (valueKind(rf.type) != valueKind(lf.type))
            return fail(QStringLiteral("规则“%1”：字段 %2 与 %3 的类型不能比较")
                            .arg(expression, lf.name, rf.name));
        return rule;
    }
    rule.value = right;
    try {
        // Converted only to see whether it raises; the result is dropped and the rule keeps the
        // text, so "today" is not frozen to the date of parsing.
        boundValue(lf, right);
    } catch (const engine::Error& e) {
        return fail(QStringLiteral("规则“%1”：%2 不是字段 %3 的值（%4）")
                        .arg(expression, right, lf.name, e.message()));
    }
    return rule;
}

// Returns the first problem found: each bound by itself, then the two against each other, then the
// dictionary and the pattern. An empty check passes.
QString checkProblem(const FieldCheck& c, const FieldInfo& f) {
    const ValueKind kind = valueKind(f.type);
    for (const QString& bound : {c.minimum, c.maximum}) {
        if (bound.isEmpty())
            continue;
        if (kind != ValueKind::Number && kind != ValueKind::Date)
            return QStringLiteral("字段 %1 是 %2 类型，不能设最小值或最大值")
                .arg(f.name, fieldTypeName(f.type));
        try {
            boundValue(f, bound);
        } catch (const engine::Error& e) {
            return QStringLiteral("字段 %1 的界限 %2 不是它的值（%3）")
                .arg(f.name, bound, e.message());
        }
    }
    if (!c.minimum.isEmpty() && !c.maximum.isEmpty()) {
        // The bounds are compared as stored values, not as typed: as text "9" would sort after
        // "10", as numbers it comes before. Both have already been converted in the loop above, so
        // a malformed bound was reported there.
        const auto order =
            compareStored(boundValue(f, c.minimum), f.type, boundValue(f, c.maximum), f.type);
        // Equal bounds are allowed and permit one value. "today" stands for the current date here,
        // so a range using it is judged by the day it is set.
        if (order && *order > 0)
            return QStringLiteral("字段 %1 的最小值 %2 大于最大值 %3")
                .arg(f.name, c.minimum, c.maximum);
    }
    if (c.legal && f.dictionary.isEmpty())
        return QStringLiteral("字段 %1 没有字典表，不能只取字典中的值").arg(f.name);
    if (!c.pattern.isEmpty()) {
        if (kind != ValueKind::Text)
            return QStringLiteral("字段 %1 不是文本字段，不能设格式").arg(f.name);
        const QRegularExpression re(c.pattern);
        if (!re.isValid())
            return QStringLiteral("字段 %1 的格式 %2 不是正则表达式（%3）")
                .arg(f.name, c.pattern, re.errorString());
    }
    return {};
}

QString ruleProblem(const RecordRule& rule, const QList<FieldInfo>& fields) {
    if (rule.name.trimmed().isEmpty())
        return QStringLiteral("规则没有名称");
    // Depends on a successful result carrying an empty error text.
    return parseRule(rule.expression, fields).error();
}

// Words are applied from left to right, so a repeated one overrides the earlier: min=1 min=2
// leaves 2. Their names ignore letter case, and a word with a missing value, such as "min=", or an
// unwanted one, such as "required=1", is refused. The check is not yet compared with the field;
// that is checkProblem's part.
Result<FieldCheck> fieldCheckFromWords(const QString& field, const QStringList& words) {
    FieldCheck c;
    c.field = field;
    for (const QString& w : words) {
        // Only the first "=" separates, so "pattern=a=b" gives the pattern "a=b".
        const qsizetype eq = w.indexOf(u'=');
        const QString word = (eq < 0 ? w : w.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : w.mid(eq + 1).trimmed();
        // Clears what the words before it set, but not what follows: "required none min=1" leaves
        // only the minimum.
        if (word == u"none" && eq < 0)
            c = FieldCheck{field, {}, {}, false, false, {}};
        else if (word == u"required" && eq < 0)
            c.required = true;
        else if (word == u"legal" && eq < 0)
            c.legal = true;
        else if (word == u"min" && !value.isEmpty())
            c.minimum = value;
        else if (word == u"max" && !value.isEmpty())
            c.maximum = value;
        else if (word == u"pattern" && !value.isEmpty())
            c.pattern = w.mid(eq + 1);
        else
            return Result<FieldCheck>::failure(
                QStringLiteral("不认识的检查“%1”：可以是 min=值、max=值、required、legal、"
                               "pattern=正则表达式、none")
                    .arg(w));
    }
    return c;
}

// An empty check gives no words at all, not "none".
QStringList fieldCheckWords(const FieldCheck& c) {
    QStringList words;
    if (!c.minimum.isEmpty())
        words << QStringLiteral("min=") + c.minimum;
    if (!c.maximum.isEmpty())
        words << QStringLiteral("max=") + c.maximum;
    if (c.required)
        words << QStringLiteral("required");
    if (c.legal)
        words << QStringLiteral("legal");
    if (!c.pattern.isEmpty())
        words << QStringLiteral("pattern=") + c.pattern;
    return words;
}

// A table without the note has no confirmations. Entries are taken as they are, with a missing
// part read as an empty text.
QList<RuleConfirmation> loadConfirmations(engine::Database& db, const QString& table) {
    QList<RuleConfirmation> list;
    const QString text = engine::tableNote(db, table, ConfirmationsNote);
    if (text.isEmpty())
        return list;
    const QJsonDocument doc = noteDocument(text, table, QStringLiteral("规则确认记录"));
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        list << RuleConfirmation{o.value(QStringLiteral("key")).toString(),
                                 o.value(QStringLiteral("rule")).toString(),
                                 o.value(QStringLiteral("time")).toString()};
    }
    return list;
}

// Adds to the list by reading all of it, appending and writing it back whole. If the old note
// cannot be read, the error leaves before the write and the note stays untouched. Confirming a
// rule again adds another entry with its own time.
void recordConfirmations(engine::Database& db, const QString& table, const QString& key,
                         const QStringList& rules) {
    if (rules.isEmpty())
        return;
    QJsonArray list;
    for (const RuleConfirmation& c : loadConfirmations(db, table))
        list.append(QJsonObject{{QStringLiteral("key"), c.key},
                                {QStringLiteral("rule"), c.rule},
                                {QStringLiteral("time"), c.time}});
    // Taken once, so all rules confirmed together carry the same time. Without an AM/PM mark in
    // the format, hh counts from 00 to 23.
    const QString now =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    for (const QString& rule : rules)
        list.append(QJsonObject{{QStringLiteral("key"), key.trimmed()},
                                {QStringLiteral("rule"), rule},
                                {QStringLiteral("time"), now}});
    engine::setTableNote(db, table, ConfirmationsNote,
                         QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

} // namespace morvane
