// The checks' own rules: reading rule expressions, keeping checks as text.

#include "checks/checks.h"
#include "checks/recordchecker.h"
#include "engine/engine.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Tests rule parsing, comparison between number types and the text form of checks, with no
// database opened. Parsed rules refer to fields by position in the list built here, so its order
// is part of the expected results: 编号 is 0 and 日期 is 4. The box texts given to the record checker
// follow the same order. The round-trip test works on field names alone and does not use the list.
QList<FieldInfo> fields() {
    return {{QStringLiteral("编号"), engine::Text, 8, {}, {}, {}},
            {QStringLiteral("收缩压"), engine::Integer, 2, {}, {}, {}},
            {QStringLiteral("费用"), engine::Currency, 8, {}, {}, {}},
            {QStringLiteral("体重"), engine::Single, 4, {}, {}, {}},
            {QStringLiteral("日期"), engine::Date, 8, {}, {}, {}}};
}

TEST(Checks, RuleExpressionsAreRead) {
    struct Case {
        const char* expression;
        int left;
        Comparison comparison;
        int right;
        const char* value;
    };
    // A right of -1 means the right side is a value, held in the last column. When it is a field,
    // that column is empty.
    const Case cases[] = {
        {"收缩压<=费用", 1, Comparison::LessOrEqual, 2, ""},
        {" 收缩压 <> 0 ", 1, Comparison::NotEqual, -1, "0"},
        {"编号 = '收缩压'", 0, Comparison::Equal, -1, "收缩压"}, // quoted: a value, not the field
        {"编号 = 收缩压x", 0, Comparison::Equal, -1, "收缩压x"},
        {"日期 > today", 4, Comparison::Greater, -1, "today"},
        {"体重 >= 收缩压", 3, Comparison::GreaterOrEqual, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto p = parseRule(QString::fromUtf8(c.expression), fields());
        ASSERT_TRUE(p) << p.error().toStdString();
        EXPECT_EQ(p->left, c.left);
        EXPECT_EQ(p->comparison, c.comparison);
        EXPECT_EQ(p->right, c.right);
        EXPECT_EQ(p->value, QString::fromUtf8(c.value));
    }
    // In turn: a date against an integer field, a word against an integer, a thirteenth month, and
    // no right side. Each must also give a reason.
    for (const char* refused : {"日期 > 收缩压", "收缩压 > 高", "日期 > 2020-13-01", "收缩压 >"}) {
        const auto p = parseRule(QString::fromUtf8(refused), fields());
        EXPECT_FALSE(p) << refused;
        EXPECT_FALSE(p.error().isEmpty());
    }
}

TEST(Checks, NumbersCompareExactlyAcrossTypes) {
    // Currency is kept in ten-thousandths: 1.5 元 against a Single of 1.5 and
    // an Integer of 2.
    TableChecks checks;
    // The first two rules hold, as 1.5 equals 1.5 and is below 2. The third fails by one unit:
    // 15000 ten-thousandths against 14999.
    checks.rules << RecordRule{QStringLiteral("a"), QStringLiteral("费用 = 体重"),
                               QStringLiteral("m1"), false}
                 << RecordRule{QStringLiteral("b"), QStringLiteral("费用 < 收缩压"),
                               QStringLiteral("m2"), false}
                 << RecordRule{QStringLiteral("c"), QStringLiteral("费用 <= 1.4999"),
                               QStringLiteral("m3"), false};
    const RecordChecker checker(checks, fields(), {});
    QStringList failed;
    // One text per field, in list order. The empty date passes because nothing here requires it.
    for (const CheckFailure& f : checker.checkBoxes({QStringLiteral("x"),
                                                     QStringLiteral("2"),
                                                     QStringLiteral("1.5"),
                                                     QStringLiteral("1.5"),
                                                     {}},
                                                    FormUse::Add))
        failed << f.message;
    EXPECT_EQ(failed, QStringList{QStringLiteral("m3")});
}

TEST(Checks, KeptAsTextAndBack) {
    TableChecks checks;
    // The comma and the quote must survive the text form unchanged.
    checks.setCheck({QStringLiteral("体重"), QStringLiteral("20"), QStringLiteral("today"), true,
                     true, QStringLiteral("a,b\"c")});
    checks.rules << RecordRule{QStringLiteral("r"), QStringLiteral("a >= b"),
                               QStringLiteral("消息"), true};
    EXPECT_EQ(checksFromText(checksText(checks), QStringLiteral("t")), checks);
    // Empty checks become an empty text, and an empty text reads back as empty checks rather than
    // as damage.
    EXPECT_EQ(checksText({}), QString());
    EXPECT_TRUE(checksFromText({}, QStringLiteral("t")).isEmpty());
    try {
        checksFromText(QStringLiteral("{not json"), QStringLiteral("t"));
        FAIL() << "a damaged text was read";
    } catch (const engine::Error& e) {
        EXPECT_EQ(e.kind(), engine::Error::Damaged);
        EXPECT_EQ(e.message(), QStringLiteral("数据表 t 的检查规则读不出来。"));
    }
    // An empty check removes the field's; a renamed field keeps its checks.
    checks.rules << RecordRule{QStringLiteral("s"), QStringLiteral("体重<=a"), {}, false};
    // Only rules that name the field are rewritten, and a rewritten rule gets single spaces around
    // its operator: 体重<=a becomes 重量 <= a.
    checks.renameField(QStringLiteral("体重"), QStringLiteral("重量"));
    EXPECT_TRUE(checks.checkOf(QStringLiteral("重量")).required);
    EXPECT_EQ(checks.rules[0].expression, QStringLiteral("a >= b"));
    EXPECT_EQ(checks.rules[1].expression, QStringLiteral("重量 <= a"));
    checks.setCheck({QStringLiteral("重量"), {}, {}, false, false, {}});
    EXPECT_TRUE(checks.fields.isEmpty());
}

} // namespace
