/*
 * Runs the export verbs of the command line on a small database made anew for each test, and
 * checks the files they write, their exit codes and their messages. Each test goes through cli(),
 * which hands the fixture's temporary folder to runCli, and then reads the results back from that
 * same folder. Text and HTML are decoded from GBK and compared by content, the other single-file
 * formats only by signature or size, and an exported database by opening it again with the tables
 * and show verbs.
 */
#include "clirun.h"
#include "common/gbk.h"
#include "engine/engine.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class ExportVerbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        // Row b is stored before row a, so that a sorted export differs from an unsorted one. The
        // comma and quotes in note exercise the quoting, the empty Value a null number, and the
        // second table the case of no rows.
        test::makeDatabase(db, {{QStringLiteral("t"),
                                 {{QStringLiteral("ID"), Text, 10},
                                  {QStringLiteral("n"), Double, 8},
                                  {QStringLiteral("note"), Memo, 0}},
                                 {{QStringLiteral("b"), 2.5, QStringLiteral("x,\"y\"")},
                                  {QStringLiteral("a"), engine::Value(), QStringLiteral("中文")}}},
                                {QStringLiteral("empty"), {{QStringLiteral("ID"), Text, 10}}, {}}});
    }

    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }

    // Must stay ahead of db, whose initialiser calls dir.file(): members are initialised in the
    // order they are declared.
    test::TempDir dir;
    QString db = dir.file(QStringLiteral("s.mdb"));
};

TEST_F(ExportVerbsTest, TextAndHtmlWriteWhatTheGridShows) {
    const QString txt = dir.file(QStringLiteral("o.txt"));
    test::CliRun r =
        cli({QStringLiteral("export-text"), db, QStringLiteral("t"), txt, QStringLiteral("--sort"),
             QStringLiteral("ID"), QStringLiteral("--hide"), QStringLiteral("n")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Row a comes first because of --sort, and n is gone from header and rows. The value x,"y"
    // becomes "x,""y""": quoted as a whole, its own quotes doubled.
    EXPECT_EQ(gbk::decode(dir.read(QStringLiteral("o.txt"))),
              QStringLiteral("\"ID\",\"note\"\r\n\"a\",\"中文\"\r\n\"b\",\"x,\"\"y\"\"\"\r\n"));

    const QString htm = dir.file(QStringLiteral("o.htm"));
    r = cli({QStringLiteral("export-html"), db, QStringLiteral("t"), htm});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString page = gbk::decode(dir.read(QStringLiteral("o.htm")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("<p align=center>数据库：%1 , 数据表：t</p>").arg(db)));
    EXPECT_TRUE(page.contains(QStringLiteral("align=center>中文</td>")));

    const QString xlsx = dir.file(QStringLiteral("o.xlsx"));
    r = cli({QStringLiteral("export-xlsx"), db, QStringLiteral("t"), xlsx});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // An xlsx file is a ZIP archive, which begins with the letters PK.
    EXPECT_TRUE(dir.read(QStringLiteral("o.xlsx")).startsWith("PK"));

    for (const char* verb : {"export-sav", "export-dta"}) {
        const QString out = dir.file(QString::fromLatin1(verb));
        r = cli({QString::fromLatin1(verb), db, QStringLiteral("t"), out, QStringLiteral("--hide"),
                 QStringLiteral("n")});
        EXPECT_EQ(r.exitCode, 0) << verb << r.err.toStdString();
        EXPECT_GT(QFileInfo(out).size(), 0) << verb;
    }

    // No record row: nothing written, and the script is told.
    r = cli({QStringLiteral("export-text"), db, QStringLiteral("empty"), txt + u'2'});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(txt + u'2'));
}

TEST_F(ExportVerbsTest, AccessExportOpensAgainWithTheSameRows) {
    const QString out = dir.file(QStringLiteral("out.mdb"));
    test::CliRun r = cli({QStringLiteral("export-mdb"), db, QStringLiteral("t"), out});
    EXPECT_EQ(r.exitCode, 0);
    // A successful database export reports on stderr too, so an empty r.err is no test of success
    // here.
    EXPECT_EQ(r.err, QStringLiteral("提示用户: 导出记录数目为 2 条。\n"));
    EXPECT_TRUE(cli({QStringLiteral("tables"), out}).out.contains(QStringLiteral("\n1\tt\t2\t")));
    EXPECT_EQ(cli({QStringLiteral("show"), out, QStringLiteral("t")}).out,
              cli({QStringLiteral("show"), db, QStringLiteral("t")}).out);
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("out.ini"))));

    // The question is declined without --overwrite.
    const QByteArray before = dir.read(QStringLiteral("out.mdb"));
    // Sorted by ID the rows would be a, b instead of the b, a already in the file, so an overwrite
    // that should not happen changes the bytes, and one that should happen shows in the row order
    // below.
    r = cli({QStringLiteral("export-mdb"), db, QStringLiteral("t"), out, QStringLiteral("--sort"),
             QStringLiteral("ID")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("提示用户: 数据库已经存在，要覆盖吗？\n"));
    EXPECT_EQ(dir.read(QStringLiteral("out.mdb")), before);
    r = cli({QStringLiteral("export-mdb"), db, QStringLiteral("t"), out, QStringLiteral("--sort"),
             QStringLiteral("ID"), QStringLiteral("--overwrite")});
    EXPECT_EQ(r.exitCode, 0);
    // The null n of row a is an empty cell, hence the two tabs in a row.
    EXPECT_EQ(cli({QStringLiteral("show"), out, QStringLiteral("t")}).out,
              QStringLiteral("序号\tID\tn\tnote\n1\ta\t\t中文\n2\tb\t2.5\tx,\"y\"\n"));
}

} // namespace
