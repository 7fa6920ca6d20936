// Double entry: a table entered twice, compared, and resolved in the main
// table through the record commands.

#include "checks/checkcommands.h"
#include "checks/doubleentry.h"
#include "engine/engine.h"
#include "records/browser.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Compares a table with its second entry and settles the differences in the main table. The first
// test sets a check, opens the second table so that it takes the check over, fills it with planted
// differences, then compares, resolves through a record browser and compares again. The second
// starts from tables that already exist, to cover unpaired and repeated keys and a second table of
// another structure. The scripted prompt collects the messages that both tests read back.
const QString Table = QStringLiteral("随访");

QList<engine::FieldDef> fields() {
    using namespace engine;
    return {{QStringLiteral("编号"), Text, 8},
            {QStringLiteral("体重"), Double, 8},
            {QStringLiteral("就诊日期"), Date, 8},
            {QStringLiteral("症状"), Text, 20}};
}

// Every value follows from i, so expected texts can be worked out: record 29 is P029, weight 79,
// date 2024-03-02 (1 + 29 % 28), and 咳嗽 because 29 is odd.
QList<engine::Value> record(int i) {
    return {QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')), double(50 + i),
            QStringLiteral("2024-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
            i % 2 ? QStringLiteral("咳嗽") : QStringLiteral("发热")};
}

// The checks are EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
std::unique_ptr<RecordBrowser> browse(engine::Database& db, const QString& table, Prompt& prompt) {
    auto b = std::make_unique<RecordBrowser>(&db);
    EXPECT_TRUE(b->openTable(db.tableDefPosition(table), prompt).ok());
    EXPECT_GE(b->showAllRecords(), 0);
    return b;
}

TEST(DoubleEntry, FiftyRecordsWithSevenPlantedDifferences) {
    test::TempDir dir;
    QList<QList<engine::Value>> records;
    for (int i = 1; i <= 50; ++i)
        records << record(i);
    const QString path =
        test::makeDatabase(dir.file(QStringLiteral("s.mdb")), {{Table, fields(), records}});
    auto db = engine::Workspace().openDatabase(path);
    test::ScriptedPrompt prompt;

    // The second entry's table copies the structure and the checks.
    ASSERT_EQ(setFieldCheck(*db, Table, {{QStringLiteral("体重"), engine::Double, 8, {}, {}, {}}},
                            {QStringLiteral("体重"),
                             QStringLiteral("20"),
                             QStringLiteral("300"),
                             false,
                             false,
                             {}}),
              QString());
    // Opened only after the check on 体重 is set, so the comparison of both tables' checks below has
    // something to find.
    const auto second = openSecondEntryTable(*db, Table, prompt);
    ASSERT_TRUE(second) << prompt.texts().join(u'\n').toStdString();
    EXPECT_EQ(*second, QStringLiteral("随访_二次录入"));
    EXPECT_EQ(db->tableDef(*second).fields.size(), 4);
    EXPECT_EQ(loadChecks(*db, *second), loadChecks(*db, Table));
    EXPECT_EQ(openSecondEntryTable(*db, Table, prompt), second); // reopened, not made again

    // Seven differences: three weights, two dates, two texts; the second
    // entry in another order.
    QList<QList<engine::Value>> again;
    for (int i = 50; i >= 1; --i)
        again << record(i);
    // Undoes the descending order: record i sits at index 50 - i, so at(3) is again[47]. It must
    // change together with the loop above.
    auto at = [&](int i) -> QList<engine::Value>& { return again[50 - i]; };
    // Index 0 is the key and stays untouched, since records are paired by it. Index 1 is the
    // weight, 2 the date and 3 the symptom.
    at(3)[1] = 35.0;
    at(17)[1] = 76.5;
    at(44)[1] = 49.0;
    at(8)[2] = QStringLiteral("2024-04-09");
    at(29)[2] = QStringLiteral("2023-03-03");
    at(12)[3] = QStringLiteral("咳");
    at(40)[3] = QStringLiteral("头痛");
    for (const auto& r : again)
        db->insertRow(*second, r);

    auto c = compareDoubleEntry(*db, Table, prompt);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pairs, 50);
    EXPECT_TRUE(c->onlyFirst.isEmpty());
    EXPECT_TRUE(c->onlySecond.isEmpty());
    // Differences come in key order although the second entry was stored backwards. The rates
    // count pairs per field, and the total counts 50 pairs times 3 fields without the key: 7/150
    // is 4.67%.
    const QStringList expected = {
        QStringLiteral("P003\t体重\t53\t35"),
        QStringLiteral("P008\t就诊日期\t2024-03-09\t2024-04-09"),
        QStringLiteral("P012\t症状\t发热\t咳"),
        QStringLiteral("P017\t体重\t67\t76.5"),
        QStringLiteral("P029\t就诊日期\t2024-03-02\t2023-03-03"),
        QStringLiteral("P040\t症状\t发热\t头痛"),
        QStringLiteral("P044\t体重\t94\t49"),
        QStringLiteral("错误率\t体重\t3/50\t6.00%"),
        QStringLiteral("错误率\t就诊日期\t2/50\t4.00%"),
        QStringLiteral("错误率\t症状\t2/50\t4.00%"),
        QStringLiteral("错误率\t合计\t7/150\t4.67%"),
    };
    EXPECT_EQ(comparisonLines(*c), expected);

    // Resolving: keep the first, keep the second, type the right value; a
    // value the checks refuse changes nothing.
    auto main = browse(*db, Table, prompt);
    for (const EntryDifference& d : c->differences) {
        QString text = d.first;
        if (d.key == u"P017" || d.key == u"P040")
            text = d.second;
        else if (d.key == u"P029")
            text = QStringLiteral("2024-03-30");
        // P003, P008, P012 and P044 keep the first value, so they need no command.
        if (text != d.first) {
            EXPECT_EQ(resolveDifference(*main, d.key, d.field, text, prompt),
                      RecordCommandResult::Done);
        }
    }
    // Cleared so that the refusal is the only message left to compare.
    prompt.shown.clear();
    EXPECT_EQ(resolveDifference(*main, QStringLiteral("P003"), QStringLiteral("体重"),
                                QStringLiteral("350"), prompt),
              RecordCommandResult::Failed);
    EXPECT_EQ(prompt.texts(), QStringList{QStringLiteral("体重必须在 20 与 300 之间")});

    // Resolving writes to the main table only. P017 and P040 now agree with the second entry,
    // while P029 is still listed, because 2024-03-30 matches neither original value.
    c = compareDoubleEntry(*db, Table, prompt);
    ASSERT_TRUE(c);
    QStringList left;
    for (const EntryDifference& d : c->differences)
        left << d.key + u' ' + d.first;
    EXPECT_EQ(left, (QStringList{QStringLiteral("P003 53"), QStringLiteral("P008 2024-03-09"),
                                 QStringLiteral("P012 发热"), QStringLiteral("P029 2024-03-30"),
                                 QStringLiteral("P044 94")}));
    // A new browser reads the records again from the database. Row 0 and column 0 of the grid are
    // not data, so P017 is row 17, the weight is column 2, and 50 records make 51 rows.
    auto reread = browse(*db, Table, prompt);
    EXPECT_EQ(reread->grid.textMatrix(17, 2), QStringLiteral("76.5"));
    EXPECT_EQ(reread->grid.textMatrix(40, 4), QStringLiteral("头痛"));
    EXPECT_EQ(reread->grid.textMatrix(29, 3), QStringLiteral("2024-03-30"));
    EXPECT_EQ(reread->grid.rows(), 51);
}

TEST(DoubleEntry, RecordsEnteredOnceAndTablesThatDoNotPair) {
    test::TempDir dir;
    const QString path = test::makeDatabase(
        dir.file(QStringLiteral("s.mdb")),
        {{Table, fields(), {record(1), record(2), record(2)}},
         {QStringLiteral("随访_二次录入"), fields(), {record(1), record(3)}},
         {QStringLiteral("其他"), fields(), {}},
         {QStringLiteral("其他_二次录入"), {{QStringLiteral("编号"), engine::Text, 8}}, {}}});
    auto db = engine::Workspace().openDatabase(path);
    test::ScriptedPrompt prompt;
    const auto c = compareDoubleEntry(*db, Table, prompt);
    ASSERT_TRUE(c);
    // Only P001 pairs. P002 occurs twice in the main table, so it is reported as repeated and not
    // compared.
    EXPECT_EQ(c->pairs, 1);
    EXPECT_EQ(c->repeatedKeys, QStringList{QStringLiteral("P002")});
    EXPECT_EQ(c->onlySecond, QStringList{QStringLiteral("P003")});
    // One pair times three fields without the key gives the 3.
    EXPECT_EQ(comparisonLines(*c).last(), QStringLiteral("错误率\t合计\t0/3\t0.00%"));

    // The existing second table has just the key field, so it is refused rather than altered or
    // replaced.
    EXPECT_FALSE(openSecondEntryTable(*db, QStringLiteral("其他"), prompt));
    EXPECT_EQ(prompt.texts().last(),
              QStringLiteral(
                  "数据表 其他_二次录入 已经存在，但它的字段与 其他 不同，不能用作二次录入。"));
    // 性别 is not among the four tables listed above, so there is no result to read.
    EXPECT_FALSE(compareDoubleEntry(*db, QStringLiteral("性别"), prompt));
}

} // namespace
