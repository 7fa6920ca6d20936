/*
 * Applies a table's checks to the records a grid is showing and reports each failure with the
 * texts the user sees there. Each grid row leads to its record in the document, whose cells become
 * stored values for RecordChecker. The row's shown key then decides whether a broken rule was
 * already confirmed. Values are checked as stored but reported as shown, so the two never mix.
 */
#include "checks/datacheck.h"

#include "checks/recordchecker.h"
#include "engine/engine.h"
#include "engine/valuerules.h"
#include "records/tableview.h"

#include <QSet>

namespace morvane {

// An empty list also comes back when there is no database, no field or no check, so it does not
// prove that records were looked at.
QList<Violation> checkShownRecords(TableView& view) {
    QList<Violation> found;
    engine::Database* db = view.database();
    if (!db || view.fields.isEmpty())
        return found;
    const RecordChecker checker = RecordChecker::forTable(*db, view.table, view.fields);
    if (checker.isEmpty())
        return found;
    // Key and rule name are joined by a line break so that key "1" with rule "2a" and key "12"
    // with rule "a" stay apart. Rule names are lowered on both sides, which makes their case
    // irrelevant.
    QSet<QString> confirmed;
    for (const RuleConfirmation& c : loadConfirmations(*db, view.table))
        confirmed.insert(c.key + u'\n' + c.rule.toLower());
    const Grid& grid = view.grid;
    const int n = int(view.fields.size());
    for (int row = 1; row < grid.rows(); ++row) {
        const int record = grid.rowRecord(row);
        QList<engine::Value> stored;
        for (int i = 0; i < n; ++i) {
            const FieldInfo& f = view.fields[i];
            try {
                // A cell that does not convert still adds a null, because the checker finds each
                // value by its field's position. Such a cell then counts as not entered.
                stored << engine::storedValue({f.name, f.type, f.size},
                                              engine::valueOf(view.document().cell(record, i)),
                                              engine::Use::Compare);
            } catch (const engine::Error&) {
                stored << engine::nullValue();
            }
        }
        const QString key = grid.textMatrix(row, 1).trimmed();
        for (const CheckFailure& f : checker.checkRecord(stored)) {
            if (!f.rule.isEmpty() && confirmed.contains(key + u'\n' + f.rule.toLower()))
                continue;
            Violation v{row, key, f.rule, {}, f.message};
            if (f.rule.isEmpty()) {
                v.subject = view.fields[f.field].name;
                // Field i is shown in grid column i + 1; column 1 is the key.
                v.value = grid.textMatrix(row, f.field + 1).trimmed();
            } else {
                const int rule = checker.checks().ruleIndex(f.rule);
                // The rule is parsed again to learn which fields it reads. When it no longer
                // parses, the value stays empty and the message alone explains the failure.
                if (const auto p =
                        parseRule(checker.checks().rules[rule].expression, view.fields)) {
                    v.value = QStringLiteral("%1=%2").arg(view.fields[p->left].name,
                                                          grid.textMatrix(row, p->left + 1));
                    // A negative right operand means the rule compares with a fixed value, so only
                    // the left field is shown.
                    if (p->right >= 0)
                        v.value += QStringLiteral("，%1=%2").arg(
                            view.fields[p->right].name, grid.textMatrix(row, p->right + 1));
                }
            }
            found << v;
        }
    }
    return found;
}

QString violationLine(const Violation& v) {
    return QStringList{v.key, v.subject, v.value, v.message}.join(u'\t');
}

} // namespace morvane
