/*
 * Makes a table through the engine under a plain name, renames it with direct SQL and marks its
 * field f as a file field. The steps need this order: the engine's handle goes out of scope with
 * the try block before SqliteFile opens the file, and the attribute is written under the new name.
 */
#include "support/craftedtable.h"

#include "db/fieldattributes.h"
#include "engine/engine.h"
#include "support/sqlitefile.h"

namespace morvane::test {

bool craftTableWithFileField(const QString& databasePath, const QString& name, int records) {
    const QString plain = QStringLiteral("crafted_plain");
    try {
        auto db = engine::Workspace().openDatabase(databasePath);
        db->createTable(plain, {{QStringLiteral("ID"), engine::Text, 16},
                                {QStringLiteral("f"), engine::Text, 20}});
        for (int i = 1; i <= records; ++i)
            db->insertRow(plain, {QString::number(i), QStringLiteral("1")});
    } catch (const engine::Error&) {
        return false;
    }
    auto literal = [](QString text) {
        return u'\'' + text.replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'';
    };
    auto identifier = [](QString text) {
        return u'"' + text.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    };
    // The catalogue keeps the table's name as text in three tables, so all four places change in
    // one transaction. The four-argument arg fills its places in one pass, so a name that holds %1
    // stays as it is.
    const QString sql =
        QStringLiteral("BEGIN;"
                       "ALTER TABLE %1 RENAME TO %2;"
                       "UPDATE MSysMorvaneTables SET name = %4 WHERE name = %3;"
                       "UPDATE MSysMorvaneFields SET tablename = %4 WHERE tablename = %3;"
                       "UPDATE MSysMorvaneIndexes SET tablename = %4 WHERE tablename = %3;"
                       "COMMIT;")
            .arg(identifier(plain), identifier(name), literal(plain), literal(name));
    if (SqliteFile(databasePath).exec(sql) != SQLITE_OK)
        return false;
    const FieldInfo file{QStringLiteral("f"), engine::Text, 20, {}, FileFlag, {}};
    return writeFieldAttribute(databasePath, name, file);
}

} // namespace morvane::test
