/*
 * Creates a table's second-entry twin, compares the two entries and writes a chosen text back to
 * the main table. The comparison loads both tables into browsers, indexes their rows by trimmed
 * key, and compares shown texts only where a key occurs exactly once on each side. All other keys
 * go to separate lists, so they do not affect the error rates. Failures are told through the
 * prompt, after which the functions return nothing or a failed result.
 */
#include "checks/doubleentry.h"

#include "checks/checks.h"
#include "common/prompt.h"
#include "db/fieldattributes.h"
#include "db/tabledesigner.h"
#include "engine/engine.h"
#include "records/tableview.h"

#include <QHash>

namespace morvane {

namespace {

// Opens the table and loads all its records into the browser's grid. Null means the user has
// already been told why, so callers just return.
std::unique_ptr<TableView> filledBrowser(engine::Database& db, const QString& table,
                                         Prompt& prompt) {
    auto browser = std::make_unique<TableView>(&db);
    const int position = db.tableDefPosition(table);
    if (position < 0) {
        prompt.inform(titles::Notice, QStringLiteral("找不到数据表 %1。").arg(table));
        return nullptr;
    }
    if (const Result<> opened = browser->openTable(position, prompt); !opened) {
        prompt.inform(titles::Notice, opened.error());
        return nullptr;
    }
    if (browser->showAllRecords() < 0) {
        prompt.inform(titles::Notice,
                      QStringLiteral("读取数据表 %1 时出错：%2").arg(table, browser->readError()));
        return nullptr;
    }
    return browser;
}

// Fields must agree position by position: the same fields in another order count as different,
// while the case of a name does not matter. The comparison relies on this when it uses one column
// number for both grids.
bool sameStructure(const QList<engine::FieldDef>& a, const QList<engine::FieldDef>& b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].name.compare(b[i].name, Qt::CaseInsensitive) != 0 || a[i].type != b[i].type ||
            a[i].size != b[i].size)
            return false;
    return true;
}

} // namespace

QString secondEntryTableName(const QString& table) {
    return table + QStringLiteral("_二次录入");
}

std::optional<QString> openSecondEntryTable(engine::Database& db, const QString& table,
                                            Prompt& prompt) {
    const QString second = secondEntryTableName(table);
    try {
        const engine::TableDef main = db.tableDef(table);
        // An existing table is reused only if its fields match; its records and checks are left as
        // they are, so work can continue where it stopped.
        if (db.tableDefPosition(second) >= 0) {
            if (!sameStructure(db.tableDef(second).fields, main.fields)) {
                prompt.inform(
                    titles::Notice,
                    QStringLiteral("数据表 %1 已经存在，但它的字段与 %2 不同，不能用作二次录入。")
                        .arg(second, table));
                return std::nullopt;
            }
            // Returns the name as the database spells it, which may differ in case from the one
            // built here.
            return db.tableName(db.tableDefPosition(second));
        }
        QList<FieldInfo> fields = fieldsWithAttributes(db, main.name, main.fields);
        bool primary = false;
        // One primary index on the main table is enough to ask for a primary key on the new one;
        // other indexes are not copied.
        for (const engine::IndexDef& x : main.indexes)
            primary = primary || x.primary;
        const Result<MadeTable> made =
            createTable(&db, second, fields, int(fields.size()), primary);
        if (!made) {
            prompt.inform(titles::Notice,
                          QStringLiteral("不能建立二次录入表 %1：%2").arg(second, made.error()));
            return std::nullopt;
        }
        if (!made->notice.isEmpty())
            prompt.inform(titles::Notice, made->notice);
        // The checks are stored under the new table's name, so a later change to the main table's
        // checks does not reach this copy.
        saveChecks(db, second, loadChecks(db, main.name));
    } catch (const engine::Error& e) {
        prompt.inform(titles::Notice,
                      QStringLiteral("不能建立二次录入表 %1：%2").arg(second, e.message()));
        return std::nullopt;
    }
    return second;
}

// Sums over the fields, not the records: a record with three wrong fields counts three times.
int DoubleEntryComparison::differing() const {
    int n = 0;
    for (const FieldErrorRate& f : fields)
        n += f.differences;
    return n;
}

// Each pair adds one comparison per field other than the key, so 50 pairs in a table of 4 fields
// give 150.
int DoubleEntryComparison::compared() const {
    int n = 0;
    for (const FieldErrorRate& f : fields)
        n += f.compared;
    return n;
}

std::optional<DoubleEntryComparison> compareDoubleEntry(engine::Database& db, const QString& table,
                                                        Prompt& prompt) {
    const QString secondName = secondEntryTableName(table);
    try {
        // Tested before any table is opened, so that a missing second entry gets its own message
        // instead of the general one about a table not found.
        if (db.tableDefPosition(secondName) < 0) {
            prompt.inform(titles::Notice,
                          QStringLiteral("数据表 %1 还没有二次录入（没有数据表 %2）。")
                              .arg(table, secondName));
            return std::nullopt;
        }
    } catch (const engine::Error& e) {
        prompt.inform(titles::Notice, e.message());
        return std::nullopt;
    }
    const auto first = filledBrowser(db, table, prompt);
    if (!first)
        return std::nullopt;
    const auto second = filledBrowser(db, secondName, prompt);
    if (!second)
        return std::nullopt;
    QList<engine::FieldDef> a, b;
    for (const FieldInfo& f : first->fields)
        a << engine::FieldDef{f.name, f.type, f.size};
    for (const FieldInfo& f : second->fields)
        b << engine::FieldDef{f.name, f.type, f.size};
    // The structure is compared again here because either table may have been changed since the
    // second one was made.
    if (!sameStructure(a, b)) {
        prompt.inform(
            titles::Notice,
            QStringLiteral("数据表 %1 的字段与 %2 不同，不能核对。").arg(secondName, table));
        return std::nullopt;
    }
    // Keys held by more than one record pair nothing: which entry matches
    // which cannot be told.
    auto rowsByKey = [](const Grid& g) {
        // Row 0 holds the headings, so records start at row 1. Blank keys are all collected under
        // the empty text.
        QHash<QString, QList<int>> rows;
        for (int r = 1; r < g.rows(); ++r)
            rows[g.textMatrix(r, 1).trimmed()] << r;
        return rows;
    };
    const QHash<QString, QList<int>> secondRows = rowsByKey(second->grid);
    const QHash<QString, QList<int>> firstRows = rowsByKey(first->grid);
    DoubleEntryComparison c;
    const int n = int(first->fields.size());
    // Field 0 is the key and is not rated, so the rate of field i sits at index i - 1.
    for (int i = 1; i < n; ++i)
        c.fields << FieldErrorRate{first->fields[i].name, 0, 0};
    const Grid& g1 = first->grid;
    const Grid& g2 = second->grid;
    for (int r = 1; r < g1.rows(); ++r) {
        const QString key = g1.textMatrix(r, 1).trimmed();
        const QList<int> there = secondRows.value(key);
        // A key held twice on either side is skipped. If "7" is on two main rows and one second
        // row, both main rows end here, "7" is listed once and nothing is compared.
        if (key.isEmpty() || firstRows.value(key).size() > 1 || there.size() > 1) {
            if (!c.repeatedKeys.contains(key))
                c.repeatedKeys << key;
            continue;
        }
        if (there.isEmpty()) {
            c.onlyFirst << key;
            continue;
        }
        // From here on the key has exactly one row in each grid, which makes there[0] valid and
        // unambiguous.
        ++c.pairs;
        for (int i = 1; i < n; ++i) {
            // Shown texts are compared exactly except for blanks at the ends, so "a" and "A"
            // differ, and two empty boxes count as a compared field without a difference.
            const QString x = g1.textMatrix(r, i + 1).trimmed();
            const QString y = g2.textMatrix(there[0], i + 1).trimmed();
            FieldErrorRate& rate = c.fields[i - 1];
            ++rate.compared;
            if (x != y) {
                ++rate.differences;
                c.differences << EntryDifference{key, first->fields[i].name, x, y};
            }
        }
    }
    // The first pass walks only the main rows, so keys found solely in the second entry need this
    // one. Keys present on both sides were dealt with above and are not added again.
    for (int r = 1; r < g2.rows(); ++r) {
        const QString key = g2.textMatrix(r, 1).trimmed();
        if (!firstRows.contains(key) && !c.onlySecond.contains(key))
            c.onlySecond << key;
    }
    return c;
}

// Every line before the rates has four tab-separated columns. Lines about a whole record put a
// fixed word in the field column, and the repeated-key line ends in a tab to keep its last column.
QStringList comparisonLines(const DoubleEntryComparison& c) {
    QStringList lines;
    for (const EntryDifference& d : c.differences)
        lines << QStringList{d.key, d.field, d.first, d.second}.join(u'\t');
    for (const QString& key : c.onlyFirst)
        lines << QStringLiteral("%1\t（记录）\t有\t缺").arg(key);
    for (const QString& key : c.onlySecond)
        lines << QStringLiteral("%1\t（记录）\t缺\t有").arg(key);
    for (const QString& key : c.repeatedKeys)
        lines << QStringLiteral("%1\t（记录）\t关键字重复或为空，未核对\t").arg(key);
    auto rate = [](const QString& what, int differences, int compared) {
        // The floating-point factor comes first to avoid integer division: 3 differences in 40
        // give 7.50, where 3 / 40 in integers would give 0. With nothing compared the rate is
        // 0.00.
        const double r = compared > 0 ? 100.0 * differences / compared : 0.0;
        return QStringLiteral("错误率\t%1\t%2/%3\t%4%")
            .arg(what)
            .arg(differences)
            .arg(compared)
            .arg(r, 0, 'f', 2);
    };
    for (const FieldErrorRate& f : c.fields)
        lines << rate(f.field, f.differences, f.compared);
    lines << rate(QStringLiteral("合计"), c.differing(), c.compared());
    return lines;
}

// Finds the record by key and the box by field name, then stores the text as a change of that
// record. The first row with the key is taken; the comparison reports differences only for keys
// that occur once.
RecordCommandResult resolveDifference(TableView& main, const QString& key, const QString& field,
                                      const QString& text, Prompt& prompt) {
    int row = -1;
    for (int r = 1; r < main.grid.rows(); ++r)
        if (main.grid.textMatrix(r, 1).trimmed() == key.trimmed()) {
            row = r;
            break;
        }
    int box = -1;
    for (int i = 0; i < main.fields.size(); ++i)
        if (main.fields[i].name.compare(field, Qt::CaseInsensitive) == 0)
            box = i;
    if (row < 0 || box < 0) {
        prompt.inform(titles::Notice, QStringLiteral("找不到 %1 = %2 的记录的字段 %3。")
                                          .arg(main.grid.textMatrix(0, 1), key, field));
        return RecordCommandResult::Failed;
    }
    // The change command is given no row as an argument, so the record has to be selected on the
    // browser first.
    main.pressedRow = row;
    QStringList texts = rowTexts(main, row);
    // The other boxes keep the row's present texts, so this field is the only one that changes.
    // Texts are indexed by field, not by grid column.
    texts[box] = text;
    // The form is answered once with the resolved value; a refusal is told
    // and nothing is changed.
    bool shown = false;
    return modifyRecord(
        main,
        [&](const RecordFormRequest&) -> std::optional<QStringList> {
            // The exchange returns the old flag and sets it in one step: the first call gets the
            // texts, and a later one gets nothing, which ends the retry.
            if (std::exchange(shown, true))
                return std::nullopt;
            return texts;
        },
        prompt);
}

} // namespace morvane
