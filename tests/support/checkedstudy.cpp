/*
 * Builds the study file for tests of data checks, and the list of records with the messages each
 * should give. makeCheckedStudy creates the tables, stores the dictionary attribute by the file's
 * path, then opens the database to store field checks and rules. checkCases opens no database: its
 * literals repeat the bounds, pattern and messages set there, so a change in one function needs
 * the same change in the other.
 */
#include "support/checkedstudy.h"

#include "checks/checkcommands.h"
#include "db/fieldattributes.h"
#include "support/testdatabase.h"

#include <gtest/gtest.h>

namespace morvane::test {

// The EXPECT macros record a failure without stopping the function, so the path comes back even
// after a failed step.
QString makeCheckedStudy(const QString& path, bool withChecks) {
    using namespace engine;
    // This order fixes the box positions in checkCases: 0 is 编号, 1 is 体重, and so on up to 7 for
    // 舒张压. A field put in the middle would shift fields[5] below and the indexes of the cases.
    const QList<FieldDef> defs = {
        {QStringLiteral("编号"), Text, 8},      {QStringLiteral("体重"), Double, 8},
        {QStringLiteral("费用"), Currency, 8},  {QStringLiteral("出生日期"), Date, 8},
        {QStringLiteral("就诊日期"), Date, 8},  {QStringLiteral("性别"), Text, 4},
        {QStringLiteral("收缩压"), Integer, 2}, {QStringLiteral("舒张压"), Integer, 2},
    };
    makeDatabase(path, {{CheckedTable, defs, {}},
                        {QStringLiteral("性别表"),
                         {{QStringLiteral("代码"), Text, 2}, {QStringLiteral("名称"), Text, 4}},
                         {{QStringLiteral("1"), QStringLiteral("男")},
                          {QStringLiteral("2"), QStringLiteral("女")}}}});
    QList<FieldInfo> fields;
    for (const FieldDef& d : defs)
        fields << FieldInfo{d.name, d.type, d.size, {}, {}, {}};
    // Index 5 is 性别. The dictionary is set in this list as well as in the file, because the same
    // list is handed to setFieldCheck and addRule.
    fields[5].dictionary = QStringLiteral("性别表");
    EXPECT_TRUE(writeFieldAttribute(path, CheckedTable, fields[5]));
    if (!withChecks)
        return path;
    auto db = Workspace().openDatabase(path);
    // Success is an empty text; anything else is shown by the failed expectation.
    auto set = [&](const FieldCheck& c) {
        EXPECT_EQ(setFieldCheck(*db, CheckedTable, fields, c), QString());
    };
    set({QStringLiteral("编号"), {}, {}, false, false, QStringLiteral("[A-Z]\\d{3}")});
    set({QStringLiteral("体重"), QStringLiteral("20"), QStringLiteral("300"), false, false, {}});
    set({QStringLiteral("费用"), QStringLiteral("0"), QStringLiteral("9999.99"), false, false, {}});
    set({QStringLiteral("出生日期"), {}, {}, true, false, {}});
    set({QStringLiteral("就诊日期"),
         QStringLiteral("2000-01-01"),
         QStringLiteral("today"),
         false,
         false,
         {}});
    set({QStringLiteral("性别"), {}, {}, false, true, {}});
    // The last member is the confirmable flag: false here makes 先后 a hard rule, while 血压 below
    // passes true.
    EXPECT_EQ(addRule(*db, CheckedTable, fields,
                      {QStringLiteral("先后"), QStringLiteral("就诊日期 >= 出生日期"),
                       QStringLiteral("就诊日期不能早于出生日期"), false}),
              QString());
    EXPECT_EQ(addRule(*db, CheckedTable, fields,
                      {QStringLiteral("血压"), QStringLiteral("收缩压 > 舒张压"),
                       QStringLiteral("收缩压应高于舒张压"), true}),
              QString());
    db->close();
    return path;
}

QList<CheckCase> checkCases() {
    // Both dates are worked out on each call, because the upper bound of 就诊日期 is the word today
    // and not a fixed date: today must pass and tomorrow must fail.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    // A record that passes; each case changes a few boxes of it.
    auto record = [](const QString& key, std::initializer_list<std::pair<int, QString>> changes) {
        QStringList t = {key,
                         QStringLiteral("60"),
                         QStringLiteral("100"),
                         QStringLiteral("1980-01-01"),
                         QStringLiteral("2020-05-01"),
                         QStringLiteral("男"),
                         QStringLiteral("120"),
                         QStringLiteral("80")};
        // box counts from 0 and must stay within 0 to 7; {1, "700"} replaces the 60 of 体重. An
        // empty text is a box left blank.
        for (const auto& [box, text] : changes)
            t[box] = text;
        return t;
    };
    const QString weight = QStringLiteral("体重必须在 20 与 300 之间");
    const QString fee = QStringLiteral("费用必须在 0 与 9999.99 之间");
    const QString visit = QStringLiteral("就诊日期必须在 2000-01-01 与 今天 之间");
    // A blank box trips only a must-enter check: a blank 体重 passes its range, and a blank 舒张压
    // keeps the rule 收缩压 > 舒张压 silent. In the last case 700 is above 300, the blank 出生日期 breaks
    // its must-enter check but not the date rule, and 80 > 80 is false, which gives three
    // messages, fields first. Its confirmable flag stays false, since two of the three come from
    // field checks.
    return {
        {"passes", record(QStringLiteral("A001"), {}), {}},
        {"number above the range",
         record(QStringLiteral("A002"), {{1, QStringLiteral("700")}}),
         {weight}},
        {"number below the range",
         record(QStringLiteral("A003"), {{1, QStringLiteral("19.9")}}),
         {weight}},
        {"number on both bounds",
         record(QStringLiteral("A004"), {{1, QStringLiteral("20")}, {2, QStringLiteral("0")}}),
         {}},
        {"number left empty", record(QStringLiteral("A005"), {{1, QString()}}), {}},
        {"currency on its bound",
         record(QStringLiteral("A006"), {{2, QStringLiteral("9999.99")}}),
         {}},
        {"currency a ten-thousandth above",
         record(QStringLiteral("A007"), {{2, QStringLiteral("9999.9901")}}),
         {fee}},
        {"currency below", record(QStringLiteral("A008"), {{2, QStringLiteral("-0.01")}}), {fee}},
        {"date today", record(QStringLiteral("A009"), {{4, today}}), {}},
        {"date after today", record(QStringLiteral("A010"), {{4, tomorrow}}), {visit}},
        {"date before its minimum",
         record(QStringLiteral("A011"),
                {{3, QStringLiteral("1990-01-01")}, {4, QStringLiteral("1999-12-31")}}),
         {visit}},
        {"must-enter left empty",
         record(QStringLiteral("A012"), {{3, QString()}}),
         {QStringLiteral("出生日期必须填写")}},
        {"legal value", record(QStringLiteral("A013"), {{5, QStringLiteral("女")}}), {}},
        {"value not in the dictionary",
         record(QStringLiteral("A014"), {{5, QStringLiteral("未知")}}),
         {QStringLiteral("性别只能填字典 性别表 中的值")}},
        {"pattern broken",
         record(QStringLiteral("a15"), {}),
         {QStringLiteral("编号不符合格式 [A-Z]\\d{3}")}},
        {"rule between dates broken",
         record(QStringLiteral("A016"),
                {{3, QStringLiteral("2010-06-02")}, {4, QStringLiteral("2010-06-01")}}),
         {QStringLiteral("就诊日期不能早于出生日期")}},
        {"rule with an operand not entered", record(QStringLiteral("A017"), {{7, QString()}}), {}},
        {"confirmable rule broken",
         record(QStringLiteral("A018"), {{6, QStringLiteral("80")}, {7, QStringLiteral("90")}}),
         {QStringLiteral("收缩压应高于舒张压")},
         true},
        {"several at once",
         record(QStringLiteral("A019"),
                {{1, QStringLiteral("700")}, {3, QString()}, {6, QStringLiteral("80")}}),
         {weight, QStringLiteral("出生日期必须填写"), QStringLiteral("收缩压应高于舒张压")}},
    };
}

} // namespace morvane::test
