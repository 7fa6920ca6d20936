// morvane-cli on real Access files: reading them, refusing to change them,
// surviving damaged copies, and the import.

#include "clirun.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <random>

using namespace morvane;

namespace {

// Runs morvane-cli on Access files and judges it by exit code, output and error text. Each test
// gets its own temporary folder, which holds the copies, damaged files and import targets, while
// the fixtures are found in a shared folder; without that folder every test here is skipped. In
// these tests exit code 0 is success, 1 a refused, failed or incomplete operation, and 2 an option
// that cannot be understood. Within a test the runs build on each other, as later imports meet the
// tables that earlier ones left in the target.
class CliAccess : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests can use the folder
        // without asking again.
        if (folder().isEmpty())
            GTEST_SKIP() << "the shared Access test files are absent";
    }
    static QString folder() { return test::sharedTestData(QStringLiteral("testdata/mdb")); }
    static QString fixture(const char* name) { return folder() + u'/' + QLatin1StringView(name); }
    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }
    QByteArray hash(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    test::TempDir dir;
};

TEST_F(CliAccess, ReadsTablesFieldsAndRecords) {
    test::CliRun r = cli({QStringLiteral("tables"), fixture("jet4-zblog-chinese.mdb")});
    EXPECT_EQ(r.exitCode, 0);
    // The tabs on both sides pin whole cells, so a count of 240 would not pass for 24.
    EXPECT_TRUE(r.out.contains(u"\tblog_Comment\t24\t"));
    EXPECT_FALSE(r.out.contains(u"MSys")); // system tables stay hidden

    r = cli({QStringLiteral("fields"), fixture("jet4-movies.mdb"), QStringLiteral("Actors")});
    // The whole output is compared, so the empty columns at the end of each line count too.
    EXPECT_EQ(r.out, QStringLiteral("字段名称\t字段类型\t字段长度\t字段说明\t字典表\t是否文件\n"
                                    "ID\tLong\t4\t\t\t\nFirstName\tText\t255\t\t\t\n"
                                    "LastName\tText\t255\t\t\t\nBirthdate\tDate\t8\t\t\t\n"));

    r = cli(
        {QStringLiteral("show"), fixture("jet4-unicode-compressed.mdb"), QStringLiteral("Table")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(u"漢字仮名交じり文"));

    // Linked tables are listed with their attribute text.
    r = cli({QStringLiteral("tables"), fixture("jet4-linked.mdb")});
    EXPECT_TRUE(r.out.contains(u"关联表"));
}

TEST_F(CliAccess, Jet3CodePageOption) {
    const QString gbk = fixture("jet3-gbk-chinese.mdb");
    test::CliRun r = cli({QStringLiteral("--jet3-codepage"), QStringLiteral("GBK"),
                          QStringLiteral("show"), gbk, QStringLiteral("table1")});
    EXPECT_TRUE(r.out.contains(u"\t2\tGBK编码\n")) << r.out.toStdString();
    // GBK is the default; another code page garbles the text.
    r = cli({QStringLiteral("show"), gbk, QStringLiteral("table1")});
    EXPECT_TRUE(r.out.contains(u"\t2\tGBK编码\n")) << r.out.toStdString();
    r = cli({QStringLiteral("--jet3-codepage"), QStringLiteral("CP1252"), QStringLiteral("show"),
             gbk, QStringLiteral("table1")});
    EXPECT_FALSE(r.out.contains(u"GBK编码"));
    // An unknown code page is a mistake in the command, hence 2 and not the 1 of a file that fails
    // to open.
    r = cli({QStringLiteral("--jet3-codepage"), QStringLiteral("no-such-page"),
             QStringLiteral("tables"), gbk});
    EXPECT_EQ(r.exitCode, 2);
}

TEST_F(CliAccess, ChangesFailWithTheirMessagesAndLeaveTheFile) {
    // The commands below try to change the file, so they get a copy and the shared one stays out
    // of reach.
    const QString path = dir.file(QStringLiteral("movies.mdb"));
    QFile::copy(fixture("jet4-movies.mdb"), path);
    const QByteArray before = hash(path);
    // The --yes answers the confirmation in advance, so that a failure comes from the file and not
    // from an unanswered question. Entry i belongs to entry i of the messages below.
    const QList<QStringList> changes = {
        {QStringLiteral("drop"), path, QStringLiteral("Actors"), QStringLiteral("--yes")},
        {QStringLiteral("empty"), path, QStringLiteral("Actors"), QStringLiteral("--yes")},
        {QStringLiteral("create-table"), path, QStringLiteral("New"), QStringLiteral("a")},
        {QStringLiteral("modify-field"), path, QStringLiteral("Actors"), QStringLiteral("LastName"),
         QStringLiteral("Surname"), QStringLiteral("--yes")},
    };
    const QStringList messages = {QStringLiteral("删除数据表失败。"),
                                  QStringLiteral("删除数据记录失败。"),
                                  QStringLiteral("建立数据表失败。"), QStringLiteral("只能读取")};
    for (int i = 0; i < changes.size(); ++i) {
        const test::CliRun r = cli(changes[i]);
        EXPECT_EQ(r.exitCode, 1) << changes[i][0].toStdString();
        EXPECT_TRUE(r.err.contains(messages[i])) << r.err.toStdString();
    }
    // Compared once after all four commands: none of them may have changed a single byte.
    EXPECT_EQ(hash(path), before);
}

TEST_F(CliAccess, DamagedFilesNeverEndTheCli) {
    // The fixed seed and the file list sorted by name give the same damaged copies on every run
    // with the same files, so a failing copy can be made again.
    std::mt19937 random(7);
    const QStringList files =
        QDir(folder()).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
    for (int copy = 0; copy < 40; ++copy) {
        QFile source(folder() + u'/' + files[copy % files.size()]);
        source.open(QIODevice::ReadOnly);
        QByteArray bytes = source.readAll();
        if (copy % 2)
            bytes.truncate(qsizetype(random() % quint32(bytes.size())));
        // Each round flips one bit. A byte can be picked twice, and the same bit twice restores
        // it.
        for (int i = 0; i < 32; ++i)
            bytes[qsizetype(random() % quint32(bytes.size()))] ^= char(1u << (random() % 8));
        const QString path = dir.write(QStringLiteral("d%1.mdb").arg(copy), bytes);
        const test::CliRun r = cli({QStringLiteral("tables"), path});
        // Both codes are right, since the damage may miss what listing the tables reads. A crash
        // would show as another code.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
        if (r.exitCode == 1) {
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("提示用户: 打开数据库错误！")));
            // The text must be longer than the fixed sentence and its line end, which means that a
            // reason follows it.
            EXPECT_GT(r.err.size(), QStringLiteral("提示用户: 打开数据库错误！\n").size());
        }
    }
}

TEST_F(CliAccess, Import) {
    const QString target = test::makeDatabase(dir.file(QStringLiteral("t.mdb")));
    test::CliRun r = cli({QStringLiteral("import"), target, fixture("jet4-movies.mdb")});
    EXPECT_EQ(r.exitCode, 0);
    // Each line gives the table, what was done with it and the number of records brought in.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Actors\tcreate\t5\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("EmptyTable\tcreate\t0\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("MSysObjects\tskip\t0\n")));

    // Again: the same structure, every key present.
    r = cli({QStringLiteral("import"), target, fixture("jet4-movies.mdb")});
    // The table is matched and appended to, but records whose keys are already there are not added
    // again, so the count is 0.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Actors\tappend\t0\n")));

    // Another structure under a known name: declined without --rename.
    r = cli({QStringLiteral("import"), target, fixture("jet4-password.mdb")});
    // By now the target has a Table1 of another structure, so this one is skipped and the run ends
    // with 1.
    r = cli({QStringLiteral("import"), target, fixture("linkee1.mdb")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Table1\tskip\t0\n")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Table1已经存在但结构不同")));
    // The option says table1 and the file says Table1: the name is matched without regard to case.
    r = cli({QStringLiteral("import"), target, fixture("linkee1.mdb"), QStringLiteral("--rename"),
             QStringLiteral("table1=链接表")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Table1\trename:链接表\t1\n")));
    r = cli({QStringLiteral("show"), target, QStringLiteral("链接表")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("ciao bello")));

    r = cli({QStringLiteral("import"), target, dir.write(QStringLiteral("x.mdb"), "junk")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("提示用户: 导入数据库打开失败！不是数据库文件：")))
        << r.err.toStdString();
    // The option needs the form old=new; without the equals sign the command is refused as misuse.
    r = cli({QStringLiteral("import"), target, fixture("jet4-movies.mdb"),
             QStringLiteral("--rename"), QStringLiteral("nothing")});
    EXPECT_EQ(r.exitCode, 2);

    // Nothing goes into an Access file.
    r = cli({QStringLiteral("import"), fixture("jet4-movies.mdb"), target});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              QStringLiteral("提示用户: 当前数据库是只能读取的 Access 文件，不能导入数据。\n"));
}

// A table read short from a damaged file: named with both counts, exit 1,
// its records kept only with --keep-partial. A linked table whose file is
// missing is named with that file; with nothing else imported, exit 1.
TEST_F(CliAccess, ImportTellsWhatItCouldNotRead) {
    QFile source(fixture("jet4-zblog-chinese.mdb"));
    source.open(QIODevice::ReadOnly);
    // Keeping the first 74 percent of the bytes leaves blog_Comment with its recorded count of 24
    // but not all of its records, while blog_Article still reads whole with 13. Another share
    // could move the damage to other tables.
    const QString cut =
        dir.write(QStringLiteral("cut.mdb"), source.readAll().first(source.size() * 74 / 100));
    const QString target = test::makeDatabase(dir.file(QStringLiteral("t.mdb")));
    test::CliRun r = cli({QStringLiteral("import"), target, cut});
    // The run ends with 1 although eight tables were created, because one could not be read whole.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("blog_Comment\tskip\t0\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("blog_Article\tcreate\t13\n")));
    // Only the recorded count is pinned; how many records were read is left open.
    EXPECT_TRUE(r.err.contains(QStringLiteral("数据表 blog_Comment 已损坏：只读出 ")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("表中记有 24 条"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("导入结果: 导入结束：新建数据表 8 个")));

    // The same target again. It says create and not append, which shows that the first run left no
    // part of blog_Comment behind. Even when the records are kept, the exit code still reports the
    // loss.
    r = cli({QStringLiteral("import"), target, cut, QStringLiteral("--keep-partial")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("blog_Comment\tcreate\t"))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("读出的记录已导入")));

    // Copied to a folder of its own, away from the linkee1.mdb that lies beside the original, so
    // the link cannot be followed.
    const QString alone = dir.file(QStringLiteral("alone.mdb"));
    QFile::copy(fixture("jet4-linked.mdb"), alone);
    r = cli(
        {QStringLiteral("import"), test::makeDatabase(dir.file(QStringLiteral("l.mdb"))), alone});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Table1\tskip\t0\n")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("数据表 Table1 未导入：")) &&
                r.err.contains(QStringLiteral("C:\\db\\linkee1.mdb")))
        << r.err.toStdString();
}

} // namespace
