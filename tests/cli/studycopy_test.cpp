// copy-study: a native database to a server study and back, exactly, and
// the refusals that keep a copy from mixing with or leaving half a study.

#include "clirun.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "engine/tablenotes.h"
#include "support/qtprint.h"
#include "support/serverstudy.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::engine;

namespace {

// Both table names lie outside ASCII, so the copies also have to carry such names through the
// catalogue, the linked folders and the command line.
const QString Cases = QStringLiteral("病例");
const QString Visits = QStringLiteral("随访");

// Runs the sqlite3 program on a native file, past the engine, so a test sees and can change what
// is stored rather than what the engine makes of it. The program must be on the PATH.
QString sqlite(const QString& db, const QString& command) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, command});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// What must come back byte for byte: each table's rows with their stored
// rows and types, the catalogue (definitions, dates, attributes, indexes),
// the checks and the history, as sqlite3 dumps them; the attribute file;
// the linked files.
std::string everything(const QString& db) {
    QString out;
    for (const QString& table :
         {Cases, Visits, QStringLiteral("MSysMorvaneTables"), QStringLiteral("MSysMorvaneFields"),
          QStringLiteral("MSysMorvaneIndexes"), QStringLiteral("mv]notes"),
          QStringLiteral("mv]history")})
        out += sqlite(db, QStringLiteral(".dump '%1'").arg(table));
    // The dump writes reals in a short form: their bits too.
    out += sqlite(db, QStringLiteral("SELECT rowid, hex(CAST(s AS BLOB)), printf('%!.17g|%!.17g', "
                                     "s, d), typeof(money) FROM \"%1\"")
                          .arg(Cases));
    // A file that does not open adds nothing, so a copy that lost its attributes gives a shorter
    // text than its source and the comparison fails.
    QFile attributes(attributeFilePath(db));
    if (attributes.open(QIODevice::ReadOnly))
        out += QString::fromLatin1(attributes.readAll().toHex());
    const QString folder = linkedFileFolder(db, Cases).valueOr({});
    // Sorted by name, so the order in which the file system lists the files does not matter.
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile f(folder + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        out += name + u':' + QString::fromLatin1(f.readAll().toHex()) + u'\n';
    }
    // A database's own base name may differ between the two sides: copy_ and study_ both become
    // STUDY_. Contents written as hex are not touched by this and have to agree as they are.
    return out.replace(splitFilePath(db).baseName + u'_', QStringLiteral("STUDY_")).toStdString();
}

// Builds a source study full of values that are easily lost on the way, anew for each test. A test
// that needs the server gets an empty study from server(), which TearDown drops again.
class StudyCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir.file(QStringLiteral("study.mdb"));
        auto db = Workspace().createDatabase(source);
        db->createTable(Cases, {{QStringLiteral("编号"), Text, 10},
                                {QStringLiteral("flag"), Boolean, 1},
                                {QStringLiteral("b"), Byte, 1},
                                {QStringLiteral("money"), Currency, 8},
                                {QStringLiteral("s"), Single, 4},
                                {QStringLiteral("d"), Double, 8},
                                {QStringLiteral("when"), Date, 8},
                                {QStringLiteral("note"), Memo, 0},
                                {QStringLiteral("raw"), Binary, 0},
                                {QStringLiteral("photo"), Text, 20}});
        db->createIndex(Cases, {QStringLiteral("PrimaryKey"), QStringLiteral("编号"), true, true});
        // Values at the edge of their types: 255 is the top of a Byte, 922337203685477.5807 the
        // largest Currency, and 0.30000000000000004 needs all 17 digits. The apostrophe in the key
        // and the quotes in the note would break carelessly built SQL. The byte array is given its
        // length because its first byte is zero, which would end a C string.
        db->insertRow(Cases, {QStringLiteral("A'1"), qint64(-1), qint64(255),
                              QStringLiteral("922337203685477.5807"), double(float(0.1)),
                              0.30000000000000004, QStringLiteral("2024-02-29 13:45:07"),
                              QStringLiteral("两行\n\"引号\"; --"), QByteArray("\x00\xff\x01", 3),
                              QStringLiteral("1")});
        // Value() is no value and QByteArray() is a value of no bytes; the copy has to keep the
        // two apart.
        db->insertRow(Cases,
                      {QStringLiteral("B2"), qint64(0), Value(), QStringLiteral("-0.0001"), -1e-30,
                       1e300, QStringLiteral("1899-12-30"), Value(), QByteArray(), Value()});
        // Deleted again below, so the source has been through inserts, an update and a delete
        // before it is copied, and not through inserts alone.
        db->insertRow(Cases, {QStringLiteral("C3"), Value(), qint64(7), Value(), Value(), Value(),
                              Value(), QString(), Value(), Value()});
        db->updateField(Cases, QStringLiteral("d"), 2.5, QStringLiteral("编号"),
                        QStringLiteral("B2"));
        db->deleteWhere(Cases, QStringLiteral("编号"), QStringLiteral("C3"));
        // Two equal records without a key, and a gap in the stored rows.
        db->createTable(Visits,
                        {{QStringLiteral("编号"), Text, 10}, {QStringLiteral("日"), Date, 8}});
        for (int i = 0; i < 3; ++i)
            db->insertRow(Visits, {QStringLiteral("A'1"), QStringLiteral("2024-03-01")});
        // Two of the three equal records stay, so a copy that merged duplicates would be noticed.
        db->deleteRow(Visits, 2);
        setTableNote(*db, Cases, QStringLiteral("checks"), QStringLiteral("b\tmin=1\n"));
        db->close();
        ASSERT_TRUE(writeFieldAttribute(
            source, Cases,
            {QStringLiteral("photo"), Text, 20, QStringLiteral("照片"), FileFlag, {}}));
        ASSERT_TRUE(writeFieldAttribute(
            source, Cases, {QStringLiteral("b"), Byte, 1, QStringLiteral("等级"), {}, Visits}));
        const QString folder = linkedFileFolder(source, Cases).valueOr({});
        ASSERT_TRUE(QDir().mkpath(folder));
        // The folder is named after the database and the table, and the file goes with record A'1,
        // whose photo field holds 1. The length 7 keeps the bytes after the zero.
        dir.write(QStringLiteral("study_病例/A'1_photo1.jpg"), QByteArray("\xff\xd8\x00jpeg", 7));
    }

    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }
    // The ASSERT leaves this helper only, not the test that called it: after a failed copy the
    // test still runs on.
    void copy(const QString& from, const QString& to) {
        const test::CliRun r = cli({QStringLiteral("copy-study"), from, to});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // Gives the connection text of a new study with a files item added, or an empty text when
    // there is no server, which SERVER_OR_SKIP has to catch. The text without that item stays in
    // study, for TearDown and for tests that need the study's name.
    QString server() {
        QString why;
        if (test::serverConnection(&why).isEmpty())
            return {};
        study = test::newServerStudy(QStringLiteral("copy"));
        // The study's linked files in a folder of the test.
        const QString files = dir.file(QStringLiteral("server"));
        QDir().mkpath(files);
        QUrl url(study);
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("files"), files);
        url.setQuery(query);
        return url.toString();
    }
    void TearDown() override {
        // Empty in the tests that work on files alone, which have nothing to drop.
        if (!study.isEmpty())
            test::dropServerStudy(study);
    }

    test::TempDir dir;
    QString source;
    QString study;
};

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// and that has to be the test itself. It also declares the named variable in the test. Where a
// server is required, its absence is a failure instead of a skip.
#define SERVER_OR_SKIP(text)                                                                       \
    const QString text = server();                                                                 \
    if (text.isEmpty()) {                                                                          \
        if (test::serverRequired())                                                                \
            FAIL() << "no test server (MORVANE_PG_TEST)";                                          \
        GTEST_SKIP() << "MORVANE_PG_TEST is not set: no test server was started "                  \
                        "(scripts/test starts one)";                                               \
    }

TEST_F(StudyCopyTest, FileToFileKeepsEverythingExactly) {
    const QString target = dir.file(QStringLiteral("copy.mdb"));
    copy(source, target);
    // The copy's linked files and attributes go by its own name.
    EXPECT_EQ(everything(target), everything(source));
    // The comparison above holds the names of the linked files but not that of their folder, so
    // the folder is checked here.
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("copy_病例/A'1_photo1.jpg"))));
    EXPECT_EQ(cli({QStringLiteral("verify-history"), target, QStringLiteral("--data")}).exitCode,
              0);
}

// The sqlite3 dump works on native files, so the server's side is compared through what show and
// history print, and the exact comparison waits until the study is back in a file.
TEST_F(StudyCopyTest, NativeToServerAndBackIsByteIdentical) {
    SERVER_OR_SKIP(text);
    copy(source, text);
    // On the server the folder takes its first part from the study's name in the connection text,
    // not from a file name.
    EXPECT_TRUE(QFileInfo::exists(
        dir.file(QStringLiteral("server/%1_病例/A'1_photo1.jpg")
                     .arg(QUrlQuery(QUrl(study)).queryItemValue(QStringLiteral("study"))))));
    const test::CliRun verified =
        cli({QStringLiteral("verify-history"), text, QStringLiteral("--data")});
    EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();
    const test::CliRun shown = cli({QStringLiteral("show"), text, Cases});
    EXPECT_EQ(shown.out.toStdString(),
              cli({QStringLiteral("show"), source, Cases}).out.toStdString());
    EXPECT_EQ(cli({QStringLiteral("history"), text, Cases}).out.toStdString(),
              cli({QStringLiteral("history"), source, Cases}).out.toStdString());

    const QString back = dir.file(QStringLiteral("back.mdb"));
    copy(text, back);
    EXPECT_EQ(everything(back), everything(source));
    // The copy goes on where the original would: the next record's row and entry.
    EXPECT_EQ(cli({QStringLiteral("add"), back, Visits, QStringLiteral("Z"),
                   QStringLiteral("2024-04-01")})
                  .exitCode,
              0);
    // The entry of the record just added has to fit on to the history that came with the copy, or
    // this check fails.
    EXPECT_EQ(cli({QStringLiteral("verify-history"), back, QStringLiteral("--data")}).exitCode, 0);
}

TEST_F(StudyCopyTest, ATargetThatHoldsSomethingIsRefused) {
    const QString taken = dir.write(QStringLiteral("taken.mdb"), "not empty");
    test::CliRun r = cli({QStringLiteral("copy-study"), source, taken});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("不是空文件"))) << r.err.toStdString();
    // The refused target keeps its old content: it is neither emptied nor overwritten.
    EXPECT_EQ(dir.read(QStringLiteral("taken.mdb")), "not empty");

    // Found only once the tables are copied: nothing of the copy stays.
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("late_病例"))));
    // The linked files of late.mdb would go to late_病例, which is already there.
    r = cli({QStringLiteral("copy-study"), source, dir.file(QStringLiteral("late.mdb"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("已经存在"))) << r.err.toStdString();
    // The whole folder is listed, so any visible remnant would show: late.mdb must be gone, while
    // late_病例 stays because it was there before the copy.
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // This sorts by character code, where the dot comes before the underscore: study.ini,
    // study.mdb, study_病例. The expected list is written in that order.
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("late_病例"), QStringLiteral("study.ini"),
                                 QStringLiteral("study.mdb"), QStringLiteral("study_病例"),
                                 QStringLiteral("taken.mdb")}));
}

TEST_F(StudyCopyTest, AServerStudyIsWholeOrNotThere) {
    SERVER_OR_SKIP(text);
    // A text longer than its field (written behind the program's back) is
    // refused by the server part-way: the study stays empty.
    const QString longKey =
        QStringLiteral("UPDATE \"%1\" SET \"编号\" = '%2' WHERE \"编号\" = '%3'");
    // The new key has 12 characters and its field takes 10. SQLite stores it all the same, so the
    // refusal comes from the server, after the row of A'1 in the source.
    sqlite(source, longKey.arg(Cases, QStringLiteral("X23456789012"), QStringLiteral("B2")));
    test::CliRun r = cli({QStringLiteral("copy-study"), source, text});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("不能把"))) << r.err.toStdString();
    // The table itself must be missing, not just its rows: show fails for a table that does not
    // exist.
    EXPECT_EQ(cli({QStringLiteral("show"), text, Cases}).exitCode, 1);
    EXPECT_EQ(cli({QStringLiteral("history"), text, Cases}).out.count(u'\n'), 1);

    // A study that holds a table is not a target.
    sqlite(source, longKey.arg(Cases, QStringLiteral("B2"), QStringLiteral("X23456789012")));
    ASSERT_EQ(
        cli({QStringLiteral("create-table"), text, QStringLiteral("x"), QStringLiteral("a:Text:5")})
            .exitCode,
        0);
    r = cli({QStringLiteral("copy-study"), source, text});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("不是空的"))) << r.err.toStdString();
}

} // namespace

namespace {

// A server study's backup is a native database file made by the same copy;
// a restore empties the study and copies the backup back in, unless another
// program has the study open.
TEST_F(StudyCopyTest, AServerStudyIsBackedUpAsAFileAndRestored) {
    SERVER_OR_SKIP(text);
    copy(source, text);
    const test::CliRun made = cli({QStringLiteral("backup"), text});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // The command prints the path of the backup and a line break, which has to go before the path
    // can be used.
    const QString backup = made.out.trimmed();
    EXPECT_TRUE(backup.endsWith(QStringLiteral(".mdb"))) << backup.toStdString();
    const std::string original = cli({QStringLiteral("show"), text, Cases}).out.toStdString();
    EXPECT_EQ(cli({QStringLiteral("show"), backup, Cases}).out.toStdString(), original);
    EXPECT_TRUE(cli({QStringLiteral("backups"), text}).out.contains(QStringLiteral("完好")));

    // Taken before the add below, so the restore has to take that record out again to match it.
    const std::string visits = cli({QStringLiteral("show"), text, Visits}).out.toStdString();
    ASSERT_EQ(cli({QStringLiteral("add"), text, Visits, QStringLiteral("Z"),
                   QStringLiteral("2024-04-01")})
                  .exitCode,
              0);
    {
        // Keeps the study open until the end of this block, so the first restore meets it in use.
        // Once the block ends it is closed, and the same command goes through.
        auto other = Workspace().openDatabase(text);
        const test::CliRun refused =
            cli({QStringLiteral("restore"), text, backup, QStringLiteral("--yes")});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("另一个程序")))
            << refused.err.toStdString();
    }
    // The added record is still there: the refused restore has not emptied the study first.
    EXPECT_NE(cli({QStringLiteral("show"), text, Visits}).out.toStdString(), visits);
    const test::CliRun restored =
        cli({QStringLiteral("restore"), text, backup, QStringLiteral("--yes")});
    ASSERT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("show"), text, Cases}).out.toStdString(), original);
    EXPECT_EQ(cli({QStringLiteral("show"), text, Visits}).out.toStdString(), visits);
    EXPECT_EQ(cli({QStringLiteral("verify-history"), text, QStringLiteral("--data")}).exitCode, 0);
}

} // namespace
