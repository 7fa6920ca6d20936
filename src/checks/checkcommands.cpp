/*
 * Carries out changes to a table's checks as load, change in memory, save. Input is validated
 * before anything is loaded, and the save is the last step, so an early return leaves the stored
 * checks as they were. Engine errors from loading or saving are caught here and turned into the
 * returned message; callers see a text, empty for success, and not an engine::Error from these
 * steps.
 */
#include "checks/checkcommands.h"

#include "engine/engine.h"

namespace morvane {

namespace {

QString failed(const QString& table, const engine::Error& e) {
    return QStringLiteral("数据表 %1 的检查规则没有保存：%2").arg(table, e.message());
}

} // namespace

QString setFieldCheck(engine::Database& db, const QString& table, const QList<FieldInfo>& fields,
                      const FieldCheck& check) {
    const FieldInfo* field = nullptr;
    for (const FieldInfo& f : fields)
        if (f.name.compare(check.field, Qt::CaseInsensitive) == 0)
            field = &f;
    if (!field)
        return QStringLiteral("数据表 %1 没有字段 %2。").arg(table, check.field);
    // An empty check has nothing to refuse, so it passes here and reaches setCheck, which removes
    // the field's entry.
    if (const QString problem = checkProblem(check, *field); !problem.isEmpty())
        return problem;
    try {
        TableChecks checks = loadChecks(db, table);
        FieldCheck named = check;
        // The check is stored under the table's own spelling: a check given for "AGE" on the field
        // "Age" is kept as "Age".
        named.field = field->name;
        checks.setCheck(named);
        saveChecks(db, table, checks);
    } catch (const engine::Error& e) {
        return failed(table, e);
    }
    return {};
}

QString addRule(engine::Database& db, const QString& table, const QList<FieldInfo>& fields,
                const RecordRule& rule) {
    if (const QString problem = ruleProblem(rule, fields); !problem.isEmpty())
        return problem;
    try {
        TableChecks checks = loadChecks(db, table);
        const int at = checks.ruleIndex(rule.name);
        // A rule of the same name is replaced in its place, so the order of the rules does not
        // change; a new one goes to the end.
        if (at >= 0)
            checks.rules[at] = rule;
        else
            checks.rules << rule;
        saveChecks(db, table, checks);
    } catch (const engine::Error& e) {
        return failed(table, e);
    }
    return {};
}

QString dropRule(engine::Database& db, const QString& table, const QString& name) {
    try {
        TableChecks checks = loadChecks(db, table);
        const int at = checks.ruleIndex(name);
        if (at < 0)
            return QStringLiteral("数据表 %1 没有规则 %2。").arg(table, name);
        checks.rules.removeAt(at);
        saveChecks(db, table, checks);
    } catch (const engine::Error& e) {
        return failed(table, e);
    }
    return {};
}

QString followFieldChange(engine::Database& db, const QString& table, const QString& field,
                          const QString& newName) {
    // The comparison respects letter case, so a change from "age" to "Age" still goes through and
    // updates the stored spelling.
    if (field.compare(newName, Qt::CaseSensitive) == 0)
        return {};
    try {
        const TableChecks before = loadChecks(db, table);
        TableChecks checks = before;
        checks.renameField(field, newName);
        // Nothing is written when the field had no checks and no rule named it.
        if (!(checks == before))
            saveChecks(db, table, checks);
    } catch (const engine::Error& e) {
        return failed(table, e);
    }
    return {};
}

} // namespace morvane
