// Special files and read-only places met by morvane-cli: a FIFO or a device
// where the settings file, the attribute file or a linked file should be, a
// database in a folder the user cannot write, and an index file left
// read-only by another user. Each run ends at once with a clear message, and
// reading works wherever the file can be read.

#include "clirun.h"
#include "support/tempdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;

namespace {

// Serves as both user id and group id, so against root's files this user has only the permissions
// the mode gives to others.
constexpr int Nobody = 65534;

// What one run printed and returned, with the wall time it took. A run that did not finish has
// exit code -2 and empty output.
struct Timed {
    test::CliRun run;
    qint64 ms = 0;
};

// morvane-cli as the given user (root: as it is), given up after 10 s.
Timed runAs(int uid, const QString& appDir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(appDir);
    QString program = QStringLiteral(MORVANE_CLI);
    // The folder option comes before the verb, so callers pass only the verb and what follows it.
    QStringList all = QStringList{QStringLiteral("--app-dir"), appDir} + args;
    // 0 means no switch at all: the program runs as whoever runs the tests, root or not.
    if (uid != 0) {
        // setpriv takes its own options first and then the command to run, so the program and its
        // arguments follow them. The program's path must go into the list before the next
        // statement replaces it with setpriv.
        all = QStringList{QStringLiteral("--reuid=%1").arg(uid),
                          QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--clear-groups"),
                          program} +
              all;
        program = QStringLiteral("setpriv");
    }
    // Started before the process, so the time includes the launch and, for another user, setpriv.
    QElapsedTimer t;
    t.start();
    p.start(program, all);
    // False on a timeout, but also when the program could not be started; both end as -2.
    const bool done = p.waitForFinished(10000);
    Timed r;
    r.ms = t.elapsed();
    if (!done) {
        // The second wait lets the killed process end before p is destroyed, as QProcess must not
        // be destroyed while its process runs.
        p.kill();
        p.waitForFinished();
        r.run.exitCode = -2;
        return r;
    }
    r.run = {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
             QString::fromUtf8(p.readAllStandardError())};
    return r;
}

// Gives each test a fresh folder with study.mdb in it, holding the table 病人 with one record, P1.
class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Everyone may enter the folder: the read-only cases run as nobody.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        db = dir.file(QStringLiteral("study.mdb"));
        // A failed assertion here ends SetUp, and the test body is then not run on a half-made
        // database.
        ASSERT_EQ(cli({QStringLiteral("create"), db}).run.exitCode, 0);
        // The last part of the second field, 文件, makes 报告 a field of linked files, which
        // search-docs needs.
        ASSERT_EQ(cli({QStringLiteral("create-table"), db, QStringLiteral("病人"),
                       QStringLiteral("编号:Text:10"), QStringLiteral("报告:Text:40:::文件")})
                      .run.exitCode,
                  0);
        // The cell claims one file although none is on disk yet; the linked-file case below puts a
        // FIFO there.
        ASSERT_EQ(cli({QStringLiteral("add"), db, QStringLiteral("病人"), QStringLiteral("P1"),
                       QStringLiteral("1 个文件")})
                      .run.exitCode,
                  0);
    }
    Timed cli(const QStringList& args, int uid = 0) { return runAs(uid, dir.path(), args); }
    // Replaces whatever has this name, since mkfifo fails on an existing one. A failed assertion
    // leaves only this helper: the calling test is marked failed but goes on.
    void fifo(const QString& path) {
        QFile::remove(path);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    }
    // Being root is not enough, as setpriv may be absent or refused, so a harmless command is
    // tried first. A program that cannot be started gives a nonzero result from execute, and so
    // counts as no.
    static bool canSwitchUser() {
        return ::getuid() == 0 &&
               QProcess::execute(QStringLiteral("setpriv"),
                                 {QStringLiteral("--reuid=%1").arg(Nobody),
                                  QStringLiteral("--regid=%1").arg(Nobody),
                                  QStringLiteral("--clear-groups"), QStringLiteral("true")}) == 0;
    }

    test::TempDir dir;
    QString db;
};

// Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches its
// end, so a plain open or read to the end would hang. The cases share one folder and leave their
// files behind: from the second case on, the settings file stays a device in every run.
TEST_F(HostileFiles, SpecialFilesNeverHang) {
    const QString settings = dir.file(QStringLiteral("Morvane.ini"));
    // Named after study.mdb. While it is a FIFO, reading the fields gives no message; creating a
    // table with a description still succeeds with exit code 0, but says that the attributes were
    // not written.
    const QString attributes = dir.file(QStringLiteral("study.ini"));
    // The folder of linked files is named after the database and the table.
    const QString linked = dir.file(QStringLiteral("study_病人"));
    const struct {
        const char* what;
        // Called just before the case's run, not when the array is built, so that each case
        // changes the folder in its turn.
        std::function<void()> make;
        QStringList args;
        int exitCode;
        QString err; // part of standard error; empty: none at all
    } cases[] = {
        {"FIFO as the settings file",
         [&] { fifo(settings); },
         {QStringLiteral("tables"), db},
         0,
         {}},
        {"device as the settings file",
         [&] {
             // The FIFO of the case before has to go first: QFile::link does not replace an
             // existing name.
             QFile::remove(settings);
             QFile::link(QStringLiteral("/dev/zero"), settings);
         },
         {QStringLiteral("tables"), db},
         0,
         {}},
        {"FIFO among the linked files",
         [&] {
             // The FIFO is the only file in the folder and is named for record P1 and field 报告.
             // The search passes over it and reports no match, with exit code 0.
             QDir().mkpath(linked);
             fifo(linked + QStringLiteral("/P1_报告.doc"));
         },
         {QStringLiteral("search-docs"), db, QStringLiteral("病人"), QStringLiteral("报告"),
          QStringLiteral("心电")},
         0,
         QStringLiteral("找到 0 个记录")},
        {"FIFO as the attribute file, read",
         [&] { fifo(attributes); },
         {QStringLiteral("fields"), db, QStringLiteral("病人")},
         0,
         {}},
        {"FIFO as the attribute file, written",
         [&] { fifo(attributes); },
         {QStringLiteral("create-table"), db, QStringLiteral("随访"),
          QStringLiteral("编号:Text:10:随访号")},
         0,
         QStringLiteral("没有写入属性文件")},
        {"FIFO as the database",
         [&] { fifo(dir.file(QStringLiteral("pipe.mdb"))); },
         {QStringLiteral("tables"), dir.file(QStringLiteral("pipe.mdb"))},
         1,
         QStringLiteral("打开数据库错误！不是普通文件")},
        {"device as the database",
         [&] { QFile::link(QStringLiteral("/dev/zero"), dir.file(QStringLiteral("zero.mdb"))); },
         {QStringLiteral("tables"), dir.file(QStringLiteral("zero.mdb"))},
         1,
         QStringLiteral("打开数据库错误！不是普通文件")},
        {"FIFO as the Access file to import",
         [&] { fifo(dir.file(QStringLiteral("pipe2.mdb"))); },
         {QStringLiteral("import"), db, dir.file(QStringLiteral("pipe2.mdb"))},
         1,
         QStringLiteral("导入数据库打开失败！不是普通文件")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const Timed r = cli(c.args);
        EXPECT_EQ(r.run.exitCode, c.exitCode) << r.run.err.toStdString();
        // Half of the limit in runAs: a run of 7 s keeps its real exit code and fails here alone,
        // while one cut off at 10 s also fails on its exit code -2.
        EXPECT_LT(r.ms, 5000);
        std::printf("  %s: %lld ms\n", c.what, static_cast<long long>(r.ms));
        if (c.err.isEmpty())
            EXPECT_EQ(r.run.err, QString());
        else
            EXPECT_TRUE(r.run.err.contains(c.err)) << r.run.err.toStdString();
    }
}

// A folder the user cannot write (as a read-only medium is): the database is
// read, every write is refused naming why; an index file left read-only by
// another user does not stop later writes.
TEST_F(HostileFiles, ReadOnlyPlaces) {
    // Root is not held back by file modes, so without another user the refusals below could not be
    // seen.
    if (!canSwitchUser())
        GTEST_SKIP() << "cannot run as another user here (needs root and setpriv)";
    // Written by another user (here root), then read by nobody.
    const QString ro = dir.file(QStringLiteral("ro"));
    QDir().mkpath(ro);
    const QString roDb = ro + QStringLiteral("/study.mdb");
    // With 0644 on the file and 0555 on the folder, nobody can read the database but can neither
    // change it nor create a file beside it.
    QFile::copy(db, roDb);
    ::chmod(QFile::encodeName(roDb).constData(), 0644);
    ::chmod(QFile::encodeName(ro).constData(), 0555);
    Timed r = cli({QStringLiteral("show"), roDb, QStringLiteral("病人")}, Nobody);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err.toStdString();
    // The tabs on both sides make P1 match as a whole cell, after the row number and before 报告.
    EXPECT_TRUE(r.run.out.contains(u"\tP1\t")) << r.run.out.toStdString();
    EXPECT_LT(r.ms, 5000);
    // The empty last value is for 报告; the refusal is about the place, not the record.
    r = cli({QStringLiteral("add"), roDb, QStringLiteral("病人"), QStringLiteral("P2"), QString()},
            Nobody);
    EXPECT_EQ(r.run.exitCode, 1);
    EXPECT_TRUE(r.run.err.contains(u"只能读取")) << r.run.err.toStdString();
    // With --yes the run does not depend on an answer, and dropping a table is refused for the
    // same reason as adding a record.
    r = cli({QStringLiteral("drop"), roDb, QStringLiteral("病人"), QStringLiteral("--yes")},
            Nobody);
    EXPECT_EQ(r.run.exitCode, 1);
    EXPECT_TRUE(r.run.err.contains(u"只能读取")) << r.run.err.toStdString();

    // The same folder writable, with an index file of root's beside it.
    const QString shared = dir.file(QStringLiteral("shared"));
    QDir().mkpath(shared);
    const QString sharedDb = shared + QStringLiteral("/study.mdb");
    QFile::copy(db, sharedDb);
    ::chmod(QFile::encodeName(sharedDb).constData(), 0666);
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    // SQLite keeps the shared index of a database in WAL mode under this name. Mode 0644 lets
    // nobody read it but not write it; since the folder is open to all, nobody may still remove or
    // replace it.
    QFile shm(sharedDb + QStringLiteral("-shm"));
    ASSERT_TRUE(shm.open(QIODevice::WriteOnly));
    shm.write(QByteArray(32768, '\0'));
    // Closing writes out what is buffered, so the file has its full size before the program meets
    // it.
    shm.close();
    ::chmod(QFile::encodeName(shm.fileName()).constData(), 0644);
    r = cli(
        {QStringLiteral("add"), sharedDb, QStringLiteral("病人"), QStringLiteral("P2"), QString()},
        Nobody);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err.toStdString();
    // A separate run reads the record back, which shows that the write reached the database and
    // not just the process that made it.
    r = cli({QStringLiteral("show"), sharedDb, QStringLiteral("病人")}, Nobody);
    EXPECT_TRUE(r.run.out.contains(u"\tP2\t")) << r.run.out.toStdString();
}

// A field named like the row-number column, the key field and the ends of the
// Double range; a table the file can no longer read can still be dropped.
TEST_F(HostileFiles, FieldsAtTheEdges) {
    // 序号 is also the heading of the row-number column in show; here it is a Long field as well.
    ASSERT_EQ(
        cli({QStringLiteral("create-table"), db, QStringLiteral("测量"),
             QStringLiteral("编号:Long"), QStringLiteral("序号:Long"), QStringLiteral("值:Double")})
            .run.exitCode,
        0);
    for (const QStringList& values :
         {QStringList{"1", "7", "1.7976931348623157e308"}, {"2", "8", "-1.7976931348623157e308"}})
        ASSERT_EQ(cli(QStringList{QStringLiteral("add"), db, QStringLiteral("测量")} + values)
                      .run.exitCode,
                  0);
    // Changes 序号 from 8 to 9 in the record with key 2, so the name must lead to the field, not to
    // the row number.
    Timed r = cli({QStringLiteral("modify"), db, QStringLiteral("测量"), QStringLiteral("2"),
                   QStringLiteral("序号=9")});
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err.toStdString();
    // A query on 序号 is possible here because the table has such a field; where only the row number
    // has that name, it is refused.
    r = cli({QStringLiteral("show"), db, QStringLiteral("测量"), QStringLiteral("--query"),
             QStringLiteral("序号"), QStringLiteral("="), QStringLiteral("9")});
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err.toStdString();
    // Two line ends: the headings and one record. That record is row 1, with key 2 and 序号 9.
    EXPECT_EQ(r.run.out.count(u'\n'), 2) << r.run.out.toStdString();
    EXPECT_TRUE(r.run.out.contains(u"\t2\t9\t")) << r.run.out.toStdString();

    // 编号 is a Long and could be counted, but it is the key, and that alone refuses it.
    r = cli({QStringLiteral("stats"), db, QStringLiteral("测量"), QStringLiteral("编号")});
    EXPECT_EQ(r.run.exitCode, 1);
    EXPECT_TRUE(r.run.err.contains(u"编号 是关键字段")) << r.run.err.toStdString();

    r = cli({QStringLiteral("stats"), db, QStringLiteral("测量"), QStringLiteral("值")});
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err.toStdString();
    // The two values cancel exactly, hence sum and mean 0. Figures have 15 significant digits, so
    // 1.7976931348623157 becomes 1.79769313486232.
    for (const char* figure : {"最小值\t-1.79769313486232E+308\n",
                               "最大值\t1.79769313486232E+308\n", "平均值\t0\n", "累加和\t0\n"})
        EXPECT_TRUE(r.run.out.contains(QString::fromUtf8(figure))) << r.run.out.toStdString();
    // The variance of these two is beyond the range: infinite, never undefined.
    EXPECT_TRUE(r.run.out.contains(u"方差\tINF\n")) << r.run.out.toStdString();
    EXPECT_FALSE(r.run.out.contains(u"NAN")) << r.run.out.toStdString();

    // The table's rows gone behind the program's back: only drop can help.
    QProcess shell;
    // The database is an SQLite file whatever its ending, so the sqlite3 shell can open it.
    // Without that shell the assertion below ends the test.
    shell.start(QStringLiteral("sqlite3"), {db, QStringLiteral("DROP TABLE \"测量\"")});
    ASSERT_TRUE(shell.waitForFinished());
    r = cli({QStringLiteral("show"), db, QStringLiteral("测量")});
    EXPECT_EQ(r.run.exitCode, 1);
    r = cli({QStringLiteral("drop"), db, QStringLiteral("测量"), QStringLiteral("--yes")});
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err.toStdString();
    // The dropped table is gone from the list, and its neighbour is untouched.
    r = cli({QStringLiteral("tables"), db});
    EXPECT_FALSE(r.run.out.contains(u"测量")) << r.run.out.toStdString();
    EXPECT_TRUE(r.run.out.contains(u"病人"));
}

// A comma would split a description into description and dictionary.
TEST_F(HostileFiles, CommaInADescriptionIsRefused) {
    // The fourth part is the description, here with an ASCII comma. The message points to the
    // full-width comma instead.
    Timed r = cli({QStringLiteral("create-table"), db, QStringLiteral("体检"),
                   QStringLiteral("编号:Text:10"), QStringLiteral("身高:Double::身高, cm")});
    EXPECT_EQ(r.run.exitCode, 1);
    EXPECT_TRUE(r.run.err.contains(u"全角逗号")) << r.run.err.toStdString();
    // The refusal leaves no table behind, and the last create-table below needs the name to be
    // free.
    EXPECT_FALSE(cli({QStringLiteral("tables"), db}).run.out.contains(u"体检"));
    // Changing a field takes a whole new definition, and its description is held to the same rule.
    r = cli({QStringLiteral("modify-field"), db, QStringLiteral("病人"), QStringLiteral("报告"),
             QStringLiteral("报告:Text:40:超声,心电::文件"), QStringLiteral("--yes")});
    EXPECT_EQ(r.run.exitCode, 1);
    EXPECT_TRUE(r.run.err.contains(u"全角逗号")) << r.run.err.toStdString();
    r = cli({QStringLiteral("create-table"), db, QStringLiteral("体检"),
             QStringLiteral("编号:Text:10"), QStringLiteral("身高:Double::身高，cm")});
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err.toStdString();
    // The full-width comma stays inside the description. The size was left empty and is listed as
    // 8, that of a Double.
    EXPECT_TRUE(cli({QStringLiteral("fields"), db, QStringLiteral("体检")})
                    .run.out.contains(u"身高\tDouble\t8\t身高，cm\t\t\n"));
}

} // namespace
