#include "checks/datacheck.h"

#include "checks/recordchecker.h"
#include "engine/engine.h"
#include "engine/valuerules.h"
#include "records/tableview.h"

#include <QSet>

namespace morvane {

QList<Violation> checkShownRecords(TableView& b) {
    QList<Violation> found;
    engine::Database* db = b.database();
    if (!db || b.fields.isEmpty())
        return found;
    const RecordChecker checker = RecordChecker::forTable(*db, b.table, b.fields);
    if (checker.isEmpty())
        return found;
    QSet<QString> confirmed;
    for (const RuleConfirmation& c : loadConfirmations(*db, b.table))
        confirmed.insert(c.key + u'\n' + c.rule.toLower());
    const Grid& grid = b.grid;
    const int n = int(b.fields.size());
    for (int row = 1; row < grid.rows(); ++row) {
        const int record = grid.rowRecord(row);
        QList<engine::Value> stored;
        for (int i = 0; i < n; ++i) {
            const FieldInfo& f = b.fields[i];
            try {
                stored << engine::storedValue({f.name, f.type, f.size},
                                              engine::valueOf(b.document().cell(record, i)),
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
                v.subject = b.fields[f.field].name;
                v.value = grid.textMatrix(row, f.field + 1).trimmed();
            } else {
                const int rule = checker.checks().ruleIndex(f.rule);
                if (const auto p = parseRule(checker.checks().rules[rule].expression, b.fields)) {
                    v.value = QStringLiteral("%1=%2").arg(b.fields[p->left].name,
                                                          grid.textMatrix(row, p->left + 1));
                    if (p->right >= 0)
                        v.value += QStringLiteral("，%1=%2").arg(
                            b.fields[p->right].name, grid.textMatrix(row, p->right + 1));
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
