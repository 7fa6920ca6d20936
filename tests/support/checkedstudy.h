#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace morvane::test {

// A study whose table 就诊 has checks of every kind, for the tests of data
// checks: fields 编号 (Text 8, key), 体重 (Double), 费用 (Currency), 出生日期,
// 就诊日期 (Date), 性别 (Text, dictionary 性别表 holding 男 and 女), 收缩压 and
// 舒张压 (Integer). Checks: 编号 pattern [A-Z]\d{3}; 体重 20 to 300; 费用 0 to
// 9999.99; 出生日期 required; 就诊日期 2000-01-01 to today; 性别 legal values;
// rule 先后 "就诊日期 >= 出生日期" (message "就诊日期不能早于出生日期") and the
// confirmable rule 血压 "收缩压 > 舒张压" (message "收缩压应高于舒张压").
// Without checks, the same study with none set. Returns the database's path;
// a step that fails fails the test.
QString makeCheckedStudy(const QString& path, bool withChecks = true);

inline const QString CheckedTable = QStringLiteral("就诊");

// One case of the checked study: the box texts of a new record and every
// message its checks give, in order (field checks by field, then rules).
struct CheckCase {
    const char* what;
    QStringList texts;
    QStringList messages;
    bool confirmable = false; // the only failures are confirmable rules
};

// The table of cases every way in (the record commands, the command line,
// the input form) is held to. Keys are distinct, so they may all be added.
QList<CheckCase> checkCases();

} // namespace morvane::test
