// morvane-cli and the record commands on a table with checks: the table of
// check cases, the verbs that set checks and rules, the data check and double
// entry.

#include "checks/checks.h"
#include "checks/doubleentry.h"
#include "checks/recordchecker.h"
#include "clirun.h"
#include "db/fieldattributes.h"
#include "engine/engine.h"
#include "support/checkedstudy.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Follows checks and rules through morvane-cli: setting them, having them refuse or question
// records, checking stored data, carrying them through export and import, and double entry. Each
// test first makes its own database in a temporary folder, in most cases the checked study, and
// then runs one command after another on it, so later runs see what earlier ones saved. Results
// are judged by exit code and by the exact text of the message box. Where stored checks or
// confirmations matter, the test opens the database itself.
class CheckVerbs : public ::testing::Test {
protected:
    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }
    // The options go between the table name and the texts. The texts are in field order, the key
    // first.
    test::CliRun add(const QStringList& texts, const QStringList& options = {}) {
        return cli(QStringList{QStringLiteral("add"), db, test::CheckedTable} + options + texts);
    }

    test::TempDir dir;
    // Must stay below dir: members are initialized in the order of declaration, and this path is
    // taken from dir.
    const QString db = dir.file(QStringLiteral("study.mdb"));
};

// One line of standard error per message box: the messages joined by "\n".
QString boxLine(const QString& title, const QStringList& lines) {
    // The separator is a backslash and the letter n, not a line break. Messages a and b under 提示用户
    // give 提示用户: a\nb, and only the end of the box ends the line.
    return title + QStringLiteral(": ") + lines.join(QStringLiteral("\\n")) + u'\n';
}

TEST_F(CheckVerbs, EveryCaseGivesTheSameMessagesToTheFormRulesAndTheCommandLine) {
    test::makeCheckedStudy(db);
    // Stays open through the whole loop because the checker below reads from it, while the command
    // line works on the same file from outside.
    std::unique_ptr<engine::Database> opened = engine::Workspace().openDatabase(db);
    QList<FieldInfo> fields;
    readTableFields(*opened, opened->tableDefPosition(test::CheckedTable), fields);
    // The checker reads the dictionary from the open database when it needs it.
    const RecordChecker checker = RecordChecker::forTable(*opened, test::CheckedTable, fields);
    // All cases go into one table, and the records that pass stay there for the cases after them.
    for (const test::CheckCase& c : test::checkCases()) {
        SCOPED_TRACE(c.what);
        QStringList messages;
        for (const CheckFailure& f : checker.checkBoxes(c.texts, FormUse::Add))
            messages << f.message;
        // The order of the messages counts as well as their text.
        EXPECT_EQ(messages, c.messages) << messages.join(u'|').toStdString();

        // The same texts now go through the command line. There are three outcomes: saved in
        // silence, held back with a question, or refused outright.
        const test::CliRun r = add(c.texts);
        if (c.messages.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(r.err, QString());
        } else if (c.confirmable) {
            // Asked, answered safely, refused; --confirm saves it.
            EXPECT_EQ(r.exitCode, 1);
            // The title differs from that of a plain refusal, and the question follows the
            // messages in the same box.
            EXPECT_EQ(r.err,
                      boxLine(QStringLiteral("提醒用户"),
                              c.messages + QStringList{QStringLiteral("确认后仍然保存吗？")}));
            EXPECT_EQ(add(c.texts, {QStringLiteral("--confirm")}).exitCode, 0);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, boxLine(QStringLiteral("提示用户"), c.messages));
        }
    }
    // Closed only now, when the checker is no longer used.
    opened->close();
    // What was refused is not there; what passed or was confirmed is.
    const QString shown = cli({QStringLiteral("show"), db, test::CheckedTable}).out;
    // The tabs make the key match a whole cell. This works only while no refused case shares its
    // key with a saved one.
    for (const test::CheckCase& c : test::checkCases())
        EXPECT_EQ(shown.contains(u'\t' + c.texts[0] + u'\t'), c.messages.isEmpty() || c.confirmable)
            << c.what;
    // The confirmation is kept with its record.
    opened = engine::Workspace().openDatabase(db);
    const QList<RuleConfirmation> confirmed = loadConfirmations(*opened, test::CheckedTable);
    // Exactly one: the unconfirmed attempt left nothing behind. ASSERT stops the test before an
    // empty list is indexed.
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed[0].key, QStringLiteral("A018"));
    EXPECT_EQ(confirmed[0].rule, QStringLiteral("血压"));
}

TEST_F(CheckVerbs, ModifyChecksWhatItChangesAndConfirms) {
    test::makeCheckedStudy(db);
    // The first case passes every check and saves the record A001 that the changes below start
    // from.
    ASSERT_EQ(add(test::checkCases()[0].texts).exitCode, 0);
    // 301 is the first whole number above the limit of 300.
    test::CliRun r = cli({QStringLiteral("modify"), db, test::CheckedTable, QStringLiteral("A001"),
                          QStringLiteral("体重=301")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              boxLine(QStringLiteral("提示用户"), {QStringLiteral("体重必须在 20 与 300 之间")}));
    // 130 is above the 收缩压 of 120 in the same record, so a rule between two fields catches it
    // although only one field is changed. The same change goes through below once it is confirmed.
    r = cli({QStringLiteral("modify"), db, test::CheckedTable, QStringLiteral("A001"),
             QStringLiteral("舒张压=130")});
    EXPECT_EQ(r.exitCode, 1);
    r = cli({QStringLiteral("modify"), db, test::CheckedTable, QStringLiteral("A001"),
             QStringLiteral("舒张压=130"), QStringLiteral("--confirm")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The last two columns of the record: 收缩压 as it was, 舒张压 with the confirmed value.
    EXPECT_TRUE(
        cli({QStringLiteral("show"), db, test::CheckedTable}).out.contains(u"\t120\t130\n"));
}

TEST_F(CheckVerbs, SettingChecksAndRulesRefusesWhatCannotApply) {
    test::makeCheckedStudy(db);
    const QString t = test::CheckedTable;
    struct Refused {
        QStringList args;
        QString message;
    };
    // Each entry breaks a different condition: a bound on a text field, a bound that is not a
    // number, a minimum above the maximum, a dictionary check without a dictionary, a broken
    // pattern, an unknown field, types that do not compare, an unknown left side, a missing
    // operator, and a rule that does not exist.
    const QList<Refused> refused = {
        {{QStringLiteral("set-check"), db, t, QStringLiteral("性别"), QStringLiteral("min=1")},
         QStringLiteral("字段 性别 是 Text 类型，不能设最小值或最大值")},
        {{QStringLiteral("set-check"), db, t, QStringLiteral("体重"), QStringLiteral("min=重")},
         QStringLiteral(
             "字段 体重 的界限 重 不是它的值（字段 体重 不能接受值“重”：数据类型不符。）")},
        {{QStringLiteral("set-check"), db, t, QStringLiteral("体重"), QStringLiteral("min=9"),
          QStringLiteral("max=1")},
         QStringLiteral("字段 体重 的最小值 9 大于最大值 1")},
        {{QStringLiteral("set-check"), db, t, QStringLiteral("体重"), QStringLiteral("legal")},
         QStringLiteral("字段 体重 没有字典表，不能只取字典中的值")},
        {{QStringLiteral("set-check"), db, t, QStringLiteral("编号"), QStringLiteral("pattern=(")},
         QStringLiteral("字段 编号 的格式 ( 不是正则表达式（missing closing parenthesis）")},
        {{QStringLiteral("set-check"), db, t, QStringLiteral("身高"), QStringLiteral("required")},
         QStringLiteral("数据表 就诊 没有字段 身高。")},
        {{QStringLiteral("add-rule"), db, t, QStringLiteral("r"), QStringLiteral("体重 > 性别"),
          QStringLiteral("m")},
         QStringLiteral("规则“体重 > 性别”：字段 体重 与 性别 的类型不能比较")},
        {{QStringLiteral("add-rule"), db, t, QStringLiteral("r"), QStringLiteral("身高 > 1"),
          QStringLiteral("m")},
         QStringLiteral("规则“身高 > 1”左边的“身高”不是这个数据表的字段")},
        {{QStringLiteral("add-rule"), db, t, QStringLiteral("r"), QStringLiteral("体重"),
          QStringLiteral("m")},
         QStringLiteral(
             "规则“体重”不是比较：要写成 字段 运算符 字段或值，运算符是 =、<>、<、<=、>、>= "
             "之一")},
        {{QStringLiteral("drop-rule"), db, t, QStringLiteral("没有")},
         QStringLiteral("数据表 就诊 没有规则 没有。")},
    };
    for (const Refused& x : refused) {
        const test::CliRun r = cli(x.args);
        EXPECT_EQ(r.exitCode, 1) << x.args.join(u' ').toStdString();
        // The whole box is compared, so each refusal must give its one reason and nothing more.
        EXPECT_EQ(r.err, boxLine(QStringLiteral("提示用户"), {x.message}));
    }
    // An unknown check word ends with 1, like the refusals above.
    EXPECT_EQ(
        cli({QStringLiteral("set-check"), db, t, QStringLiteral("体重"), QStringLiteral("bogus")})
            .exitCode,
        1);
    // A value on the right, and none clearing a field's checks.
    EXPECT_EQ(cli({QStringLiteral("add-rule"), db, t, QStringLiteral("上限"),
                   QStringLiteral("收缩压 <= 250"), QStringLiteral("收缩压太高")})
                  .exitCode,
              0);
    // This lifts the limit of 300 on 体重, so that the 700 used below is no longer refused.
    EXPECT_EQ(
        cli({QStringLiteral("set-check"), db, t, QStringLiteral("体重"), QStringLiteral("none")})
            .exitCode,
        0);
    // The 260 breaks the new limit of 250. The box holds that message alone, which shows that the
    // cleared checks on 体重 are silent.
    test::CliRun r =
        add({QStringLiteral("B001"), QStringLiteral("700"), QString(), QStringLiteral("1980-01-01"),
             QString(), QString(), QStringLiteral("260"), QString()});
    EXPECT_EQ(r.err, boxLine(QStringLiteral("提示用户"), {QStringLiteral("收缩压太高")}));
    // With the rule gone the same texts are saved, so the rule was all that stood in the way.
    EXPECT_EQ(cli({QStringLiteral("drop-rule"), db, t, QStringLiteral("上限")}).exitCode, 0);
    r = add({QStringLiteral("B001"), QStringLiteral("700"), QString(), QStringLiteral("1980-01-01"),
             QString(), QString(), QStringLiteral("260"), QString()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

} // namespace

namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives a marker instead of no bytes, so a missing file never
    // equals an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

TEST_F(CheckVerbs, ChecksTravelWithExportAndImportAndLeaveTheAttributeFileAlone) {
    // The same study without checks writes the same attribute file.
    test::makeCheckedStudy(db);
    test::TempDir other;
    // The false leaves the checks out. The file name is the same in a folder of its own, so both
    // attribute files are called study.ini and can be compared byte for byte.
    test::makeCheckedStudy(other.file(QStringLiteral("study.mdb")), false);
    EXPECT_EQ(fileBytes(dir.file(QStringLiteral("study.ini"))),
              fileBytes(other.file(QStringLiteral("study.ini"))));

    ASSERT_EQ(add(test::checkCases()[0].texts).exitCode, 0);
    const QString exported = dir.file(QStringLiteral("out.mdb"));
    test::CliRun r = cli({QStringLiteral("export-mdb"), db, test::CheckedTable, exported,
                          QStringLiteral("--native")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString target = dir.file(QStringLiteral("target.mdb"));
    // The target starts empty, so any checks found in it later came with the import.
    ASSERT_EQ(cli({QStringLiteral("create"), target}).exitCode, 0);
    r = cli({QStringLiteral("import"), target, exported});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    TableChecks original, travelled, viaExport;
    {
        // The block releases all three databases before the command line opens the target again.
        auto a = engine::Workspace().openDatabase(db);
        original = loadChecks(*a, test::CheckedTable);
        auto b = engine::Workspace().openDatabase(exported);
        viaExport = loadChecks(*b, test::CheckedTable);
        auto c = engine::Workspace().openDatabase(target);
        travelled = loadChecks(*c, test::CheckedTable);
    }
    // The counts keep the comparisons below from passing on three empty sets of checks.
    EXPECT_EQ(original.fields.size(), 6);
    EXPECT_EQ(original.rules.size(), 2);
    EXPECT_EQ(viaExport, original);
    EXPECT_EQ(travelled, original);
    // The imported table refuses what the original refuses.
    QStringList weightless = test::checkCases()[1].texts;
    weightless[0] = QStringLiteral("C001");
    weightless[5] = QString(); // its dictionary table stayed behind
    r = cli(QStringList{QStringLiteral("add"), target, test::CheckedTable} + weightless);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, boxLine(QStringLiteral("提示用户"), test::checkCases()[1].messages));
    // The checks are no table of the catalogue, and go when their table goes.
    EXPECT_FALSE(cli({QStringLiteral("tables"), target}).out.contains(u"mv]"));
    ASSERT_EQ(
        cli({QStringLiteral("drop"), target, test::CheckedTable, QStringLiteral("--yes")}).exitCode,
        0);
    // Loading the checks of a table that is gone gives empty checks, not an error.
    auto c = engine::Workspace().openDatabase(target);
    EXPECT_TRUE(loadChecks(*c, test::CheckedTable).isEmpty());
}

} // namespace

namespace {

TEST_F(CheckVerbs, CheckDataListsExactlyThePlantedViolationsOfAnImportedAccessTable) {
    const QString folder = test::sharedTestData(QStringLiteral("testdata/mdb"));
    if (folder.isEmpty())
        GTEST_SKIP() << "the shared Access test files are absent";
    // These steps are ASSERT because everything after them needs the imported table.
    ASSERT_EQ(cli({QStringLiteral("create"), db}).exitCode, 0);
    test::CliRun r =
        cli({QStringLiteral("import"), db, folder + QStringLiteral("/jet4-movies.mdb")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString movies = QStringLiteral("Movies");
    // Planted before the checks exist, so nothing refuses them.
    for (const QStringList& plant : {QStringList{QStringLiteral("2"), QStringLiteral("Year=2099")},
                                     QStringList{QStringLiteral("4"), QStringLiteral("Year=1850")},
                                     QStringList{QStringLiteral("6"), QStringLiteral("Title=")}}) {
        // The first text is the key of the record. Two years fall on either side of the range set
        // below, and one title is emptied.
        r = cli(QStringList{QStringLiteral("modify"), db, movies} + plant);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // A table without checks has nothing to violate and gives 0, even with the planted values in
    // it.
    EXPECT_EQ(cli({QStringLiteral("check-data"), db, movies}).exitCode, 0); // no checks yet
    ASSERT_EQ(cli({QStringLiteral("set-check"), db, movies, QStringLiteral("Year"),
                   QStringLiteral("min=1900"), QStringLiteral("max=2025")})
                  .exitCode,
              0);
    ASSERT_EQ(cli({QStringLiteral("set-check"), db, movies, QStringLiteral("Title"),
                   QStringLiteral("required")})
                  .exitCode,
              0);
    // This rule holds for every record and must add no line to the listing below.
    ASSERT_EQ(cli({QStringLiteral("add-rule"), db, movies, QStringLiteral("编号"),
                   QStringLiteral("ID <= 7"), QStringLiteral("编号不超过 7")})
                  .exitCode,
              0);
    // Violations found end the command with 1. Each line has the key, the field, the value and the
    // message, so the empty title leaves two tabs side by side.
    r = cli({QStringLiteral("check-data"), db, movies});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("2\tYear\t2099\tYear必须在 1900 与 2025 之间\n"
                                    "4\tYear\t1850\tYear必须在 1900 与 2025 之间\n"
                                    "6\tTitle\t\tTitle必须填写\n"));
    // Only the shown records are checked.
    r = cli({QStringLiteral("check-data"), db, movies, QStringLiteral("--query"),
             QStringLiteral("ID"), QStringLiteral(">="), QStringLiteral("5")});
    EXPECT_EQ(r.out, QStringLiteral("6\tTitle\t\tTitle必须填写\n"));
    // A date bound of today on the imported dates.
    ASSERT_EQ(cli({QStringLiteral("modify"), db, QStringLiteral("Actors"), QStringLiteral("3"),
                   QStringLiteral("Birthdate=2090-01-01")})
                  .exitCode,
              0);
    ASSERT_EQ(cli({QStringLiteral("set-check"), db, QStringLiteral("Actors"),
                   QStringLiteral("Birthdate"), QStringLiteral("max=today")})
                  .exitCode,
              0);
    // The message says 今天 and not a date, so the expected text does not depend on the day the test
    // runs.
    r = cli({QStringLiteral("check-data"), db, QStringLiteral("Actors")});
    EXPECT_EQ(r.out, QStringLiteral("3\tBirthdate\t2090-01-01\tBirthdate不能晚于 今天\n"));
}

TEST_F(CheckVerbs, SecondEntryFromTheCommandLine) {
    test::makeCheckedStudy(db);
    const QStringList first = test::checkCases()[0].texts;
    ASSERT_EQ(add(first).exitCode, 0);
    // The same key and texts with one difference, the weight: 66 instead of 60.
    QStringList second = first;
    second[1] = QStringLiteral("66");
    // The key A001 is already in the main table, but this record goes to the second entry's table
    // and does not collide with it.
    test::CliRun r = add(second, {QStringLiteral("--second-entry")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The second entry's table has the checks too.
    QStringList wrong = second;
    // A new key, so that the weight of 700 is the reason for the refusal and not a repeated A001.
    wrong[0] = QStringLiteral("A002");
    wrong[1] = QStringLiteral("700");
    r = add(wrong, {QStringLiteral("--second-entry")});
    EXPECT_EQ(r.exitCode, 1);
    r = cli({QStringLiteral("double-entry-compare"), db, test::CheckedTable});
    // Differences are a result here and not a failure: the command ends with 0, unlike check-data
    // when it finds violations.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("A001\t体重\t60\t66\n"))) << r.out.toStdString();
    // One pair with seven fields besides the key gives seven comparisons; one of them differs, and
    // 1/7 is 14.29%.
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("错误率\t合计\t1/7\t14.29%\n")))
        << r.out.toStdString();
    // The main table is as it was.
    EXPECT_FALSE(cli({QStringLiteral("show"), db, test::CheckedTable}).out.contains(u"\t66\t"));
}

} // namespace
