/*
 * Checks what the show, stats, search-docs and check-files verbs print, on standard output and
 * standard error, and with which exit code. The query tests share a fixture of four records chosen
 * so that number, text, case and blank comparisons each give a different set of rows. The large
 * table and the linked files have databases of their own. Expected output is mostly written out in
 * full, so a change in column order, number format or row numbering fails here too.
 */
#include "clirun.h"
#include "db/fieldattributes.h"
#include "files/documentsearch.h"
#include "support/qtprint.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class QueryCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        // r2 has no n, and n = 7 occurs twice. The s values differ in case, in a trailing blank
        // and in surrounding letters, and 2.4 lies just under the 2.5 used as a limit.
        test::TableSpec p{QStringLiteral("p"),
                          {{QStringLiteral("ID"), Text, 16},
                           {QStringLiteral("n"), Long, 4},
                           {QStringLiteral("d"), Double, 8},
                           {QStringLiteral("s"), Text, 20}},
                          {{QStringLiteral("r1"), qint64(7), 2.5, QStringLiteral("xABy")},
                           {QStringLiteral("r2"), Value(), 10.0, QStringLiteral("AB")},
                           {QStringLiteral("r3"), qint64(7), 2.4, QStringLiteral("ab ")},
                           {QStringLiteral("r5"), qint64(70), 2.5, QStringLiteral("ab")}}};
        db = test::makeDatabase(dir.file(QStringLiteral("q.mdb")), {p});
    }

    // The field goes right after the table's name and before the options, where stats expects it;
    // left empty it adds no argument, as show takes none.
    test::CliRun cli(const QString& verb, const QStringList& rest, const QString& field = {}) {
        QStringList args = {verb, db, QStringLiteral("p")};
        if (!field.isEmpty())
            args << field;
        return test::runCli(dir.path(), args + rest);
    }

    test::TempDir dir;
    QString db;
};

// Printed even when no record matches, so an empty result is this line alone.
const QString Header = QStringLiteral("序号\tID\tn\td\ts\n");

// Options act one after the other, each on what the one before left. A query looks through the
// whole table, while --within narrows the rows shown. Rows are numbered afresh in each result: r3
// is the third record but prints as 2 after n = 7.
TEST_F(QueryCliTest, ShowRunsTheQueriesInTheOrderGiven) {
    // In the second case n >= 7 leaves r1, r3 and r5, and n >= 10 within them leaves r5; compared
    // as text, 7 would come after 10 and stay. The condition " ab " matches AB, "ab " and ab,
    // since outer blanks and case are ignored, but not xABy. Sorting twice by 序号 turns the order
    // to descending, which the later --within keeps: r5 before r3.
    const struct {
        QStringList options;
        QString rows;
    } cases[] = {
        {{"--query", "n", "=", "7"}, "1\tr1\t7\t2.5\txABy\n2\tr3\t7\t2.4\tab \n"},
        // Numbers compare by value over the table and within: 10 is above 7.
        {{"--query", "n", ">=", "7", "--within", "n", ">=", "10"}, "1\tr5\t70\t2.5\tab\n"},
        {{"--within", "s", "=", " ab "},
         "1\tr2\t\t10\tAB\n2\tr3\t7\t2.4\tab \n3\tr5\t70\t2.5\tab\n"},
        {{"--query", "s", "contains-case", "AB"}, "1\tr1\t7\t2.5\txABy\n2\tr2\t\t10\tAB\n"},
        {{"--sort", "序号", "--sort", "序号", "--within", "s", "=case", "ab"},
         "1\tr5\t70\t2.5\tab\n2\tr3\t7\t2.4\tab \n"},
        // An empty result: the next query lists every record instead.
        {{"--query", "n", "=", "99"}, ""},
        {{"--query", "n", "=", "99", "--query", "n", "=", "7"},
         "1\tr1\t7\t2.5\txABy\n2\tr2\t\t10\tAB\n3\tr3\t7\t2.4\tab \n4\tr5\t70\t2.5\tab\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const test::CliRun r = cli(QStringLiteral("show"), c.options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, Header + c.rows);
        // A query that finds nothing is no error: exit code 0 and no message.
        EXPECT_EQ(r.err, QString());
    }
}

TEST_F(QueryCliTest, StatsPrintsTheNineFiguresOfTheShownRows) {
    // d >= 2.5 drops r3 and leaves n as 7, empty and 70. Mean 77 / 2 = 38.5; both values lie 31.5
    // away, so the variance is 2 * 992.25 / (2 - 1) = 1984.5, divided by the count less one. The
    // median is the mean of the middle two, and of two equally frequent values the mode is the
    // first, 7.
    const test::CliRun r = cli(QStringLiteral("stats"), {"--query", "d", ">=", "2.5"}, "n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The empty cell holds no value: left out, and counted last.
    EXPECT_EQ(r.out, QStringLiteral("最小值\t7\n最大值\t70\n平均值\t38.5\n"
                                    "方差\t1984.5\n标准差\t44.5477272147525\n中值\t38.5\n"
                                    "众数\t7\n记录数目\t2\n累加和\t77\n缺失\t1\n"));
}

// Without a query the figures are those of every record, in the table's
// order (the mode is the first of the most frequent values).
TEST_F(QueryCliTest, StatsOfEveryRecord) {
    // The values are 7, 7 and 70 with mean 28. The squared distances 441, 441 and 1764 add up to
    // 2646, and divided by 2 give 1323. The middle value is 7.
    const test::CliRun r = cli(QStringLiteral("stats"), {}, "n");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("最小值\t7\n最大值\t70\n平均值\t28\n"
                                    "方差\t1323\n标准差\t36.3730669589464\n中值\t7\n"
                                    "众数\t7\n记录数目\t3\n累加和\t84\n缺失\t1\n"));
}

TEST_F(QueryCliTest, WhatCannotBeQueriedOrCountedIsRefused) {
    // Each refusal names its own reason: a text field, the row number, the key, an unknown name,
    // too few records. In the fifth case only r5 has n = 70, and a single value would leave the
    // variance a divisor of 0.
    const struct {
        QString verb;
        QString field;
        QStringList options;
        int exitCode;
        QString err;
    } cases[] = {
        {"stats", "s", {}, 1, "提示用户: s 不是数值字段，不能统计。\n"},
        {"stats", "序号", {}, 1, "提示用户: 序号 不是数值字段，不能统计。\n"},
        {"stats", "ID", {}, 1, "提示用户: ID 是关键字段（记录的标识），记录窗口不统计关键字段。\n"},
        {"stats", "x", {}, 1, "提示用户: 没有名为 x 的列。\n"},
        {"stats",
         "n",
         {"--query", "n", "=", "70"},
         1,
         "提示用户: 显示的记录少于两条，不能统计。\n"},
        {"show", {}, {"--query", "序号", "=", "1"}, 1, "提示用户: 序号 不是字段，不能查询。\n"},
        {"show", {}, {"--query", "x", "=", "1"}, 1, "提示用户: 没有名为 x 的列。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const test::CliRun r = cli(c.verb, c.options, c.field);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Not even the headings are printed when a request is refused.
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, c.err);
    }
    // An operator the field does not offer, or a blank condition, is a usage error.
    for (const QStringList& options :
         {QStringList{"--query", "n", "contains", "7"}, QStringList{"--query", "s", ">=", "a"},
          QStringList{"--within", "s", "=", "  "}}) {
        // What is allowed depends on the field: >= is accepted for the number n above but not for
        // the text s.
        const test::CliRun r = cli(QStringLiteral("show"), options);
        EXPECT_EQ(r.exitCode, 2) << options.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage:")));
    }
}

// A table printed without holding it: the rows are read in batches, and the
// numbers and hidden columns go on across the batches' edges.
TEST(ShowCliTest, LargeTablePrintsEveryRowInOrder) {
    test::TempDir dir;
    test::TableSpec t{QStringLiteral("t"),
                      {{QStringLiteral("ID"), engine::Text, 16},
                       {QStringLiteral("v"), engine::Double, 8},
                       {QStringLiteral("s"), engine::Memo, 0}},
                      {}};
    // The row number and s are both hidden below, so neither is in the expected text.
    QString expected = QStringLiteral("ID\tv\n");
    for (int i = 0; i < 9000; ++i) {
        // The Memo value holds a real tab, which would break the columns if it were printed as it
        // is.
        t.records << QList<engine::Value>{QStringLiteral("K%1").arg(i), 0.1 * i,
                                          QStringLiteral("a\tb")};
        // Fifteen significant digits hide the rounding error of the product: 0.1 * 3 is slightly
        // above 0.3 but prints as 0.3.
        expected += QStringLiteral("K%1\t%2\n").arg(i).arg(0.1 * i, 0, 'g', 15);
    }
    const QString db = test::makeDatabase(dir.file(QStringLiteral("t.mdb")), {t});
    // --hide is given once per column and also takes the row-number column.
    const test::CliRun hidden = test::runCli(
        dir.path(), {QStringLiteral("show"), db, QStringLiteral("t"), QStringLiteral("--hide"),
                     QStringLiteral("序号"), QStringLiteral("--hide"), QStringLiteral("s")});
    EXPECT_EQ(hidden.exitCode, 0) << hidden.err.toStdString();
    EXPECT_EQ(hidden.out, expected);
    const test::CliRun all =
        test::runCli(dir.path(), {QStringLiteral("show"), db, QStringLiteral("t")});
    const QStringList lines = all.out.split(u'\n');
    // The headings, 9000 records and the empty part after the last line end. The lines are indexed
    // below, so a wrong count has to stop the test here.
    ASSERT_EQ(lines.size(), 9002);
    EXPECT_EQ(lines[4097], QStringLiteral("4097\tK4096\t409.6\ta\\tb"));
    EXPECT_EQ(lines[9000], QStringLiteral("9000\tK8999\t899.9\ta\\tb"));
}

} // namespace

namespace {

// The linked-file verbs over records 1 and 12, each with a DOC file; only 12's
// holds the word, as 16-bit text.
TEST(FileCliTest, SearchDocsAndCheckFilesPrintTheGridAfterTheirMessage) {
    test::TempDir dir;
    // Record 1 claims two files and record 12 one; each gets exactly one below, so only record 1
    // is wrong.
    const QString db = test::makeDatabase(
        dir.file(QStringLiteral("f.mdb")),
        {{QStringLiteral("p"),
          {{QStringLiteral("ID"), engine::Text, 16}, {QStringLiteral("文档"), engine::Text, 20}},
          {{QStringLiteral("1"), QStringLiteral("2 个文件")},
           {QStringLiteral("12"), QStringLiteral("1 个文件")}}}});
    // The flag makes 文档 a file field, which both verbs work on.
    writeFieldAttribute(db, QStringLiteral("p"),
                        {QStringLiteral("文档"), engine::Text, 20, {}, FileFlag, {}});
    const QByteArray word = utf16leBytes(QStringLiteral("心电图"));
    QDir().mkpath(dir.file(QStringLiteral("f_p")));
    // The keys are chosen so that one begins with the other: if the file of 12 were also counted
    // for 1, record 1 would have its two files and the check would find nothing wrong.
    dir.write(QStringLiteral("f_p/1_文档_0.doc"), "nothing to find here");
    // The single byte in front puts the 16-bit text at an odd offset, so a search that looks only
    // at even positions would miss it.
    dir.write(QStringLiteral("f_p/12_文档_0.doc"), "x" + word);

    const test::CliRun search =
        test::runCli(dir.path(), {QStringLiteral("search-docs"), db, QStringLiteral("p"),
                                  QStringLiteral("文档"), QStringLiteral("心电图")});
    EXPECT_EQ(search.exitCode, 0);
    EXPECT_EQ(search.err,
              QStringLiteral("提示用户: 找到 1 个记录的DOC文件中含有\"心电图\"关键词。\n"));
    // The message goes to standard error, so standard output holds just the grid, with record 12
    // numbered 1 as the only match.
    EXPECT_EQ(search.out, QStringLiteral("序号\tID\t文档\n1\t12\t1 个文件\n"));

    // The check lists both records, not only the wrong one, and shows the corrected count: record
    // 1 now has 1 个文件. A mismatch still ends with exit code 0.
    const test::CliRun check =
        test::runCli(dir.path(), {QStringLiteral("check-files"), db, QStringLiteral("p")});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, QStringLiteral("提示用户: 共有 1 个文件字段记录与文件不一致。\n"));
    EXPECT_EQ(check.out, QStringLiteral("序号\tID\t文档\n1\t1\t1 个文件\n2\t12\t1 个文件\n"));

    // ID exists but has no file flag, so the search is refused with exit code 1 instead of finding
    // 0 records.
    const test::CliRun notAFileField =
        test::runCli(dir.path(), {QStringLiteral("search-docs"), db, QStringLiteral("p"),
                                  QStringLiteral("ID"), QStringLiteral("x")});
    EXPECT_EQ(notAFileField.exitCode, 1);
    EXPECT_EQ(notAFileField.err, QStringLiteral("提示用户: ID 不是文件字段，不能检索。\n"));
}

} // namespace
