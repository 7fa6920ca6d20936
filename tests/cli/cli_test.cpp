/*
 * Runs the command line program against files in a temporary folder and checks its exit status,
 * its two output streams and what is left on disk. State passes from one command to the next only
 * through those files, so the order of calls within a test matters. Status 0 means done, 1 means
 * refused or failed, and 2 means the arguments themselves were malformed. Table data goes to
 * standard output, while questions, messages and usage text go to standard error. Where rows are
 * needed, a test writes them through the engine and lets the handle go out of scope before the
 * next command runs.
 */
#include "clirun.h"
#include "db/databasestate.h"
#include "engine/engine.h"
#include "settings/adminwords.h"
#include "settings/settings.h"
#include "support/craftedtable.h"
#include "support/qtprint.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

class CliTest : public ::testing::Test {
protected:
    // The fixture's folder goes along with the arguments, so a Morvane.ini written into dir is the
    // settings file the command uses.
    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }

    // Only builds a path; nothing is created. Repeated calls without a name give the same x.mdb,
    // which is how successive commands in a test meet the same database.
    QString db(const QString& name = QStringLiteral("x.mdb")) { return dir.file(name); }

    // The database must already exist. Column k holds 1 to records, so 3 gives the rows 1, 2 and
    // 3, and 0 gives an empty table. The handle d is local, so it is gone before the caller starts
    // another command.
    void makeTable(const QString& database, const QString& table, int records) {
        auto d = engine::Workspace().openDatabase(database);
        d->createTable(table, {{QStringLiteral("k"), engine::Long, 4}});
        for (int i = 1; i <= records; ++i)
            d->insertRow(table, {qint64(i)});
    }

    // GoogleTest builds a new fixture for each test, so no test sees files left by another.
    test::TempDir dir;
};

// The heading line of "tables". The doubled backslash makes a backslash followed by the letter r,
// because line breaks inside captions are printed escaped. The literal ends in a newline, so
// output equal to it means that no table is listed.
const QString Header =
    QStringLiteral("序号\t表名\t记录\\r数目\t创建日期\t修改日期\t更新\t属性\t内部\\r序号\n");

TEST_F(CliTest, CreateThenListShowsHeaderOnly) {
    test::CliRun created = cli({QStringLiteral("create"), db()});
    EXPECT_EQ(created.exitCode, 0) << created.err.toStdString();
    test::CliRun listed = cli({QStringLiteral("tables"), db()});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, Header);
    EXPECT_EQ(listed.err, QString());
}

TEST_F(CliTest, CreateWithAnEmptyPathFails) {
    // The empty path is still passed as an argument. That is why the status is 1, a refused
    // command, and not the 2 of a missing argument.
    test::CliRun r = cli({QStringLiteral("create"), QString()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("提示用户: 建立数据库错误。没有指定数据库文件名。\n"));
    // A refused create must not leave a file behind under some other name either.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(CliTest, CreateNeverTouchesAnExistingFile) {
    // The content is no database, so any overwriting would show in the byte comparison below.
    dir.write(QStringLiteral("x.mdb"), "precious");
    test::CliRun r = cli({QStringLiteral("create"), db()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("提示用户: 数据库已经存在，创建数据库失败。\n"));
    EXPECT_EQ(dir.read(QStringLiteral("x.mdb")), QByteArray("precious"));

    // A regular file stands where the path needs a folder. The target does not exist yet, so this
    // passes the "already exists" check and fails in the creation itself.
    dir.write(QStringLiteral("afile"), "");
    test::CliRun below = cli({QStringLiteral("create"), dir.file(QStringLiteral("afile/y.mdb"))});
    EXPECT_EQ(below.exitCode, 1);
    // The engine's reason follows the message.
    EXPECT_TRUE(below.err.startsWith(QStringLiteral("提示用户: 建立数据库错误。")));
    // The prefix test alone would also pass for the bare message. The bare message with its
    // newline is the lower bound, so at least one more character must have been added.
    EXPECT_GT(below.err.size(), QStringLiteral("提示用户: 建立数据库错误。\n").size())
        << below.err.toStdString();
}

TEST_F(CliTest, WhatIsNoDatabaseDoesNotOpen) {
    // A fixed byte pattern rather than random data, so a failure can be repeated. It starts 7, 38,
    // 69; since 31 is odd, the sequence passes through all 256 byte values before it repeats.
    QByteArray noise(3000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 31 + 7) % 256);
    for (const auto& [name, bytes] :
         {std::pair{"text.mdb", QByteArray("a,b\r\n1,2\r\n")}, std::pair{"noise.mdb", noise}}) {
        const QString path = dir.write(QString::fromLatin1(name), bytes);
        test::CliRun r = cli({QStringLiteral("tables"), path});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.out, QString()) << name;
        EXPECT_EQ(r.err, QStringLiteral("提示用户: 打开数据库错误！不是数据库文件：%1\n").arg(path))
            << name;
        // A failed open must leave the file as it was, byte for byte.
        EXPECT_EQ(dir.read(QString::fromLatin1(name)), bytes) << name;
    }
    // A path with no file behind it is a failure of the command, not a usage error.
    EXPECT_EQ(cli({QStringLiteral("tables"), db(QStringLiteral("missing.mdb"))}).exitCode, 1);
}

TEST_F(CliTest, DropAndEmptyTakeTheAnswerFromTheCommandLine) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    makeTable(db(), QStringLiteral("Cases"), 3);
    // The folder of a table's linked files is the database's base name, an underscore and the
    // table name, beside the database. It is made by hand here, with one file in it, to give
    // "empty" something to remove.
    const QString folder = dir.file(QStringLiteral("x_Cases"));
    QDir().mkpath(folder);
    dir.write(QStringLiteral("x_Cases/1_k.txt"), "linked");

    // Without --yes the question is declined: nothing changes, and the exit
    // status says so.
    test::CliRun declined = cli({QStringLiteral("empty"), db(), QStringLiteral("cases")});
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_EQ(declined.out, QString());
    // The command line said "cases", yet the folder in the question is spelled "Cases". Table
    // names are matched without regard to case and reported as they are stored.
    EXPECT_EQ(declined.err, QStringLiteral("提示用户: 是否清空\"%1\"中的全部记录？\n").arg(folder));
    // The tabs on both sides pin the name and the record count to whole columns, so a count of 30
    // would not pass for 3.
    EXPECT_TRUE(cli({QStringLiteral("tables"), db()}).out.contains(QStringLiteral("\tCases\t3\t")));

    EXPECT_EQ(cli({QStringLiteral("empty"), db(), QStringLiteral("Cases"), QStringLiteral("--yes")})
                  .exitCode,
              0);
    EXPECT_TRUE(cli({QStringLiteral("tables"), db()}).out.contains(QStringLiteral("\tCases\t0\t")));
    // Emptying removes the linked files along with the records but keeps the folder itself.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/1_k.txt")));
    EXPECT_TRUE(QDir(folder).exists());

    test::CliRun kept = cli({QStringLiteral("drop"), db(), QStringLiteral("Cases")});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.err, QStringLiteral("提示用户: 确实要删除数据表 Cases 吗？\n"));
    EXPECT_TRUE(cli({QStringLiteral("tables"), db()}).out.contains(QStringLiteral("Cases")));
    test::CliRun dropped =
        cli({QStringLiteral("drop"), db(), QStringLiteral("CASES"), QStringLiteral("--yes")});
    EXPECT_EQ(dropped.exitCode, 0);
    // The question is printed even when --yes has answered it, again with the stored spelling and
    // not the "CASES" that was typed.
    EXPECT_EQ(dropped.err, QStringLiteral("提示用户: 确实要删除数据表 Cases 吗？\n"));
    EXPECT_EQ(cli({QStringLiteral("tables"), db()}).out, Header);

    test::CliRun missing =
        cli({QStringLiteral("drop"), db(), QStringLiteral("Cases"), QStringLiteral("--yes")});
    // The arguments are well formed and only the table is gone, so the status is 1 and not 2.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.err.isEmpty());
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    // In turn: no verb, an unknown verb, a missing argument, one argument too many and an unknown
    // option. No database exists here. A missing database gives 1 for "tables", so the 2 for
    // "drop" shows that arguments are judged before the file is opened.
    for (const QStringList& args :
         {QStringList{}, QStringList{QStringLiteral("nonsense")},
          QStringList{QStringLiteral("tables")}, QStringList{QStringLiteral("create"), db(), db()},
          QStringList{QStringLiteral("drop"), db(), QStringLiteral("t"),
                      QStringLiteral("--force")}}) {
        test::CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage:"))) << args.join(u' ').toStdString();
    }
}

TEST_F(CliTest, DesignedTableListsItsFieldsAndAttributes) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    // A FIELD reads name:type:size:description:dictionary:file mark, and parts may be left empty
    // or cut off at the end. The four fields cover a plain one, a type in lower case with a size
    // that does not apply, a file field, and a file mark on a type that does not carry it.
    test::CliRun made =
        cli({QStringLiteral("create-table"), db(), QStringLiteral("病例"),
             QStringLiteral("ID:Text:16:标识码"), QStringLiteral("年龄:integer:99:岁数"),
             QStringLiteral("报告:Text:30:报告文件::文件"), QStringLiteral("费用:Long::::文件")});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    // Fixed-size types report their own length, so Integer shows 2 and not the 99 asked for, and
    // Long shows 4. The file mark stays on the Text field and is dropped from the Long one.
    EXPECT_EQ(cli({QStringLiteral("fields"), db(), QStringLiteral("病例")}).out,
              QStringLiteral("字段名称\t字段类型\t字段长度\t字段说明\t字典表\t是否文件\n"
                             "ID\tText\t16\t标识码\t\t\n"
                             "年龄\tInteger\t2\t岁数\t\t\n"
                             "报告\tText\t30\t报告文件\t\t文件\n"
                             "费用\tLong\t4\t\t\t\n"));
    // The attribute entries are GBK in the INI file beside the database.
    const QByteArray ini = dir.read(QStringLiteral("x.ini"));
    // The bytes spell 报告=报告文件,,文件 in GBK: description, dictionary and file mark, separated by
    // commas. The empty dictionary leaves two commas side by side.
    EXPECT_TRUE(ini.contains(
        QByteArray("\xB1\xA8\xB8\xE6=\xB1\xA8\xB8\xE6\xCE\xC4\xBC\xFE,,\xCE\xC4\xBC\xFE\r\n")))
        << ini.toHex().toStdString();

    // In turn: a path in the table name, a slash in a field name, a Text size above 255, a Yes/No
    // field, and a table that already exists. Each is a well-formed command, so it ends in 1 with
    // a message.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("../x"), QStringLiteral("ID")},
          QStringList{QStringLiteral("ok"), QStringLiteral("a/b:Long")},
          QStringList{QStringLiteral("ok"), QStringLiteral("ID:Text:300")},
          QStringList{QStringLiteral("ok"), QStringLiteral("ID"), QStringLiteral("吸烟:Yes/No")},
          QStringList{QStringLiteral("病例"), QStringLiteral("ID")}}) {
        test::CliRun r = cli(QStringList{QStringLiteral("create-table"), db()} + bad);
        EXPECT_EQ(r.exitCode, 1) << bad.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("提示用户: "))) << r.err.toStdString();
    }
    // One newline ends the heading and one ends the row of 病例, so 2 proves that no refused attempt
    // left a table behind.
    EXPECT_EQ(cli({QStringLiteral("tables"), db()}).out.count(u'\n'), 2);
}

TEST_F(CliTest, ShowSortsAndHidesInTheOrderGiven) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    ASSERT_EQ(cli({QStringLiteral("create-table"), db(), QStringLiteral("t"), QStringLiteral("ID"),
                   QStringLiteral("n:Double"), QStringLiteral("note:Memo")})
                  .exitCode,
              0);
    {
        // The inner block ends the life of d before "show" runs. The rows hold what could break
        // the output's line format: a tab, a backslash, a newline and a null.
        auto d = engine::Workspace().openDatabase(db());
        d->insertRow(QStringLiteral("t"), {QStringLiteral("a"), 2.5, QStringLiteral("x\ty\\z")});
        d->insertRow(QStringLiteral("t"), {QStringLiteral("b"), 10.0, engine::Value()});
        d->insertRow(QStringLiteral("t"),
                     {QStringLiteral("c"), -1.0, QStringLiteral("two\nlines")});
    }
    // Tab, newline and backslash are printed as escapes, so a record stays on one line and its
    // columns can be split at tabs. The null memo prints as an empty column. Asking for "T" finds
    // table "t".
    EXPECT_EQ(cli({QStringLiteral("show"), db(), QStringLiteral("T")}).out,
              QStringLiteral("序号\tID\tn\tnote\n1\ta\t2.5\tx\\ty\\\\z\n2\tb\t10\t\n"
                             "3\tc\t-1\ttwo\\nlines\n"));
    // The first click sorts ascending, the second descending.
    test::CliRun sorted =
        cli({QStringLiteral("show"), db(), QStringLiteral("t"), QStringLiteral("--sort"),
             QStringLiteral("n"), QStringLiteral("--hide"), QStringLiteral("note"),
             QStringLiteral("--hide"), QStringLiteral("序号")});
    // The order -1, 2.5, 10 is numeric; compared as text, 10 would come before 2.5. The row number
    // column can be hidden like a field.
    EXPECT_EQ(sorted.out, QStringLiteral("ID\tn\nc\t-1\na\t2.5\nb\t10\n"));
    test::CliRun twice =
        cli({QStringLiteral("show"), db(), QStringLiteral("t"), QStringLiteral("--sort"),
             QStringLiteral("n"), QStringLiteral("--sort"), QStringLiteral("n"),
             QStringLiteral("--hide"), QStringLiteral("note")});
    // Row numbers travel with their records: sorting descending gives 2, 1, 3 and does not number
    // the lines afresh.
    EXPECT_EQ(twice.out, QStringLiteral("序号\tID\tn\n2\tb\t10\n1\ta\t2.5\n3\tc\t-1\n"));
    // A column that does not exist is a failure of the command, while --sort with nothing after it
    // is a usage error.
    test::CliRun unknown = cli({QStringLiteral("show"), db(), QStringLiteral("t"),
                                QStringLiteral("--sort"), QStringLiteral("nothing")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(
        cli({QStringLiteral("show"), db(), QStringLiteral("t"), QStringLiteral("--sort")}).exitCode,
        2);
}

// A crafted database whose table name leads out of the database's folder: the
// catalogue lists the table, but no command makes or empties a folder for it.
TEST_F(CliTest, TableNameFromAFileNeverLeadsOutOfTheDatabaseFolder) {
    // The database sits one folder down so that the escaping name still lands inside the temporary
    // folder: db/x_ plus u/../../victim resolves to victim beside db.
    QDir().mkpath(dir.file(QStringLiteral("db")));
    const QString database = dir.file(QStringLiteral("db/x.mdb"));
    ASSERT_EQ(cli({QStringLiteral("create"), database}).exitCode, 0);
    const QString escaping = QStringLiteral("u/../../victim");
    // The table is written by a test helper because create-table refuses names with a path in
    // them. It gets 2 records, which the listing below counts.
    ASSERT_TRUE(test::craftTableWithFileField(database, escaping, 2));
    const QString listed = u'\t' + escaping + QStringLiteral("\t2\t");
    EXPECT_TRUE(cli({QStringLiteral("tables"), database}).out.contains(listed));

    test::CliRun shown = cli({QStringLiteral("show"), database, escaping});
    // The records are still shown in spite of the name; standard error names the table, and
    // neither the folder it leads to nor the x_u step on the way is made.
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, QStringLiteral("序号\tID\tf\n1\t1\t1\n2\t2\t1\n"));
    EXPECT_TRUE(shown.err.contains(escaping)) << shown.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("victim"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("db/x_u"))));

    // Now the folder the name leads to does exist and holds a file, so following the name would
    // destroy something visible. With --yes given, an unanswered question cannot be the reason for
    // the refusal.
    QDir().mkpath(dir.file(QStringLiteral("victim")));
    dir.write(QStringLiteral("victim/keep.txt"), "keep");
    test::CliRun emptied =
        cli({QStringLiteral("empty"), database, escaping, QStringLiteral("--yes")});
    EXPECT_EQ(emptied.exitCode, 1);
    EXPECT_TRUE(emptied.err.contains(escaping)) << emptied.err.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("victim/keep.txt")), QByteArray("keep"));
    // The count of 2 is unchanged, so the refusal leaves the records alone as well as the files.
    EXPECT_TRUE(cli({QStringLiteral("tables"), database}).out.contains(listed));
}

TEST_F(CliTest, DatabaseNamedLikeItsAttributeFileIsRefused) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    // The copy is a real database, so only its name can be the reason for refusing it. The upper
    // case extension shows that the check ignores case. For such a name the attribute file beside
    // the database would be the database itself.
    ASSERT_TRUE(QFile::copy(db(), db(QStringLiteral("copy.INI"))));
    const QByteArray before = dir.read(QStringLiteral("copy.INI"));
    const QString refused = QStringLiteral("提示用户: ") + messages::OwnAttributeFile + u'\n';
    for (const QStringList& args :
         {QStringList{QStringLiteral("create"), db(QStringLiteral("new.ini"))},
          QStringList{QStringLiteral("tables"), db(QStringLiteral("copy.INI"))},
          QStringList{QStringLiteral("create-table"), db(QStringLiteral("copy.INI")),
                      QStringLiteral("t"), QStringLiteral("ID")}}) {
        test::CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(u' ').toStdString();
        EXPECT_EQ(r.err, refused) << args.join(u' ').toStdString();
        EXPECT_EQ(r.out, QString());
    }
    // The refusal of "create" comes before any file is made, and the existing copy keeps its
    // bytes.
    EXPECT_FALSE(QFileInfo::exists(db(QStringLiteral("new.ini"))));
    EXPECT_EQ(dir.read(QStringLiteral("copy.INI")), before);
}

// After "--" every argument is positional, so a table or field may be named
// like an option; before the verb it ends the program's own options.
TEST_F(CliTest, DoubleDashEndsTheOptions) {
    const QString dash = QStringLiteral("--yes");
    // The steps share one database and build on each other, so their order is fixed: the table
    // named --yes is created, read twice and dropped. In the drop, the --yes before the double
    // dash answers the question and the one after it is the table name. In the last step the
    // second double dash is itself positional, which gives "tables" one argument too many.
    const struct {
        QStringList args;
        int exitCode;
        const char* out;
    } steps[] = {
        {{QStringLiteral("--"), QStringLiteral("create"), db()}, 0, ""},
        {{QStringLiteral("create-table"), db(), QStringLiteral("--"), dash,
          QStringLiteral("--sort:Long")},
         0,
         ""},
        {{QStringLiteral("fields"), db(), QStringLiteral("--"), dash},
         0,
         "字段名称\t字段类型\t字段长度\t字段说明\t字典表\t是否文件\n--sort\tLong\t4\t\t\t\n"},
        {{QStringLiteral("show"), db(), QStringLiteral("--hide"), QStringLiteral("序号"),
          QStringLiteral("--"), dash},
         0,
         "--sort\n"},
        {{QStringLiteral("drop"), db(), QStringLiteral("--yes"), QStringLiteral("--"), dash},
         0,
         ""},
        {{QStringLiteral("tables"), QStringLiteral("--"), db(), QStringLiteral("--")}, 2, ""},
    };
    for (const auto& step : steps) {
        test::CliRun r = cli(step.args);
        EXPECT_EQ(r.exitCode, step.exitCode) << step.args.join(u' ').toStdString() << '\n'
                                             << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromUtf8(step.out)) << step.args.join(u' ').toStdString();
    }
    // The table named --yes is gone, so the drop took its name from behind the double dash.
    EXPECT_EQ(cli({QStringLiteral("tables"), db()}).out, Header);
}

// The size part of a FIELD is read as the field dialog reads its size box:
// the leading number, rounded.
TEST_F(CliTest, FieldSizeIsReadByTheLeadingNumber) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    // 12.7 rounds to 13 and 12.4 to 12; "8kg" stops at the 8; blanks inside the number are
    // skipped, so " 3 0" is 30; &H10 is hexadecimal for 16. For Long the size is ignored and stays
    // 4.
    test::CliRun made = cli({QStringLiteral("create-table"), db(), QStringLiteral("t"),
                             QStringLiteral("a:Text:12.7"), QStringLiteral("b:Text:12.4"),
                             QStringLiteral("c:Text:8kg"), QStringLiteral("d:Text: 3 0"),
                             QStringLiteral("e:Text:&H10"), QStringLiteral("f:Long:12.7")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(cli({QStringLiteral("fields"), db(), QStringLiteral("t")}).out,
              QStringLiteral("字段名称\t字段类型\t字段长度\t字段说明\t字典表\t是否文件\n"
                             "a\tText\t13\t\t\t\n"
                             "b\tText\t12\t\t\t\n"
                             "c\tText\t8\t\t\t\n"
                             "d\tText\t30\t\t\t\n"
                             "e\tText\t16\t\t\t\n"
                             "f\tLong\t4\t\t\t\n"));
}

// Standard output is UTF-8 whatever the table holds: binary values are written
// in hexadecimal.
TEST_F(CliTest, BinaryValuesPrintAsHexadecimal) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    ASSERT_EQ(cli({QStringLiteral("create-table"), db(), QStringLiteral("t"), QStringLiteral("ID"),
                   QStringLiteral("b:Binary")})
                  .exitCode,
              0);
    {
        // No reading of these bytes as text gives valid UTF-8: C3 needs a continuation byte and FE
        // never occurs. The explicit length of 3 keeps the zero byte from ending the value early.
        auto d = engine::Workspace().openDatabase(db());
        d->insertRow(QStringLiteral("t"), {QStringLiteral("a"), QByteArray("\xC3\x00\xFE", 3)});
        d->insertRow(QStringLiteral("t"), {QStringLiteral("b"), engine::Value()});
    }
    // Started directly and not through cli(), because the check needs the raw bytes of standard
    // output before any decoding into a QString.
    QProcess p;
    p.start(QStringLiteral(MORVANE_CLI), {QStringLiteral("--app-dir"), dir.path(),
                                          QStringLiteral("show"), db(), QStringLiteral("t")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_TRUE(QByteArrayView(out).isValidUtf8()) << out.toHex().toStdString();
    // The first six bytes are 序号 in UTF-8. A null binary value prints as an empty column, without
    // a bare 0x.
    EXPECT_EQ(out, QByteArray("\xE5\xBA\x8F\xE5\x8F\xB7\tID\tb\n1\ta\t0xC300FE\n2\tb\t\n"));
}

// modify-field is the designer's modify mode on one field: the parts given
// replace what the field dialog opens with, the rest stay; the checks and
// messages are the designer's. An empty name deletes the field after the
// question of "删除字段", which --yes answers.
TEST_F(CliTest, ModifyFieldChangesOneFieldAsTheDesignerDoes) {
    ASSERT_EQ(cli({QStringLiteral("create"), db()}).exitCode, 0);
    ASSERT_EQ(cli({QStringLiteral("create-table"), db(), QStringLiteral("t"),
                   QStringLiteral("ID:Text:16:标识码"), QStringLiteral("name:Text:20:姓名"),
                   QStringLiteral("age:Text:10"), QStringLiteral("w:Double::体重")})
                  .exitCode,
              0);
    {
        // The age "unknown" is what stops the later change to Integer, as "30" alone could be
        // converted. One third shows whether the Double survives the changes to the table.
        auto d = engine::Workspace().openDatabase(db());
        d->insertRow(QStringLiteral("t"), {QStringLiteral("1"), QStringLiteral("张三"),
                                           QStringLiteral("30"), 1.0 / 3.0});
        d->insertRow(QStringLiteral("t"),
                     {QStringLiteral("2"), QStringLiteral("Li"), QStringLiteral("unknown"), 62.5});
    }
    const QString head =
        QStringLiteral("字段名称\t字段类型\t字段长度\t字段说明\t字典表\t是否文件\n");
    // The steps run in order on one table, each starting from what the last successful one left:
    // "NAME" finds the field just enlarged to 30, and its renamed form keeps that size. The 4
    // given for the Double has no effect on its length of 8. An empty name means deletion even
    // with a type after it, as in ":Text".
    const struct {
        const char* name;
        QStringList args; // after "modify-field DB t"
        int exitCode;
        const char* err;    // the whole of standard error; nullptr: not checked
        const char* fields; // the field rows afterwards
    } steps[] = {
        {"a larger size",
         {QStringLiteral("name"), QStringLiteral("name:Text:30:姓名")},
         0,
         "",
         "ID\tText\t16\t标识码\t\t\nname\tText\t30\t姓名\t\t\nage\tText\t10\t\t\t\n"
         "w\tDouble\t8\t体重\t\t\n"},
        {"a new name; the parts left off stay",
         {QStringLiteral("NAME"), QStringLiteral("姓名:text")},
         0,
         "",
         "ID\tText\t16\t标识码\t\t\n姓名\tText\t30\t姓名\t\t\nage\tText\t10\t\t\t\n"
         "w\tDouble\t8\t体重\t\t\n"},
        {"only the description; the type in other case is no change",
         {QStringLiteral("w"), QStringLiteral("w:double:4:公斤::")},
         0,
         "",
         "ID\tText\t16\t标识码\t\t\n姓名\tText\t30\t姓名\t\t\nage\tText\t10\t\t\t\n"
         "w\tDouble\t8\t公斤\t\t\n"},
        {"a type a stored value cannot take",
         {QStringLiteral("age"), QStringLiteral("age:Integer")},
         1,
         nullptr,
         nullptr},
        {"a name that could escape",
         {QStringLiteral("age"), QStringLiteral("a/b")},
         1,
         nullptr,
         nullptr},
        {"a Text size out of range",
         {QStringLiteral("age"), QStringLiteral("age:Text:300")},
         1,
         "提示用户: 文本字段的长度必须在 1 到 255 之间。\n",
         nullptr},
        {"no such field",
         {QStringLiteral("nothing"), QStringLiteral("x")},
         1,
         "提示用户: 数据表 t 中没有字段 nothing。\n",
         nullptr},
        {"deleting without --yes",
         {QStringLiteral("age"), QString()},
         1,
         "提示用户: 确实要删除 age 字段吗？\n",
         nullptr},
        {"deleting",
         {QStringLiteral("age"), QString(), QStringLiteral("--yes")},
         0,
         "提示用户: 确实要删除 age 字段吗？\n",
         "ID\tText\t16\t标识码\t\t\n姓名\tText\t30\t姓名\t\t\nw\tDouble\t8\t公斤\t\t\n"},
        {"the key field cannot go",
         {QStringLiteral("ID"), QStringLiteral(":Text"), QStringLiteral("--yes")},
         1,
         nullptr,
         nullptr},
    };
    // The rows expected before the first step, matching the create-table above.
    QString fields = QStringLiteral("ID\tText\t16\t标识码\t\t\nname\tText\t20\t姓名\t\t\n"
                                    "age\tText\t10\t\t\t\nw\tDouble\t8\t体重\t\t\n");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        test::CliRun r =
            cli(QStringList{QStringLiteral("modify-field"), db(), QStringLiteral("t")} + step.args);
        EXPECT_EQ(r.exitCode, step.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.out, QString());
        // A null err asks only for the message prefix; an empty string is different and demands
        // that nothing was printed.
        if (step.err)
            EXPECT_EQ(r.err, QString::fromUtf8(step.err));
        else
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("提示用户: "))) << r.err.toStdString();
        // A step without field rows expects no change, so the rows of the last successful step are
        // compared again. That is how a refused step is shown to have altered nothing.
        if (step.fields)
            fields = QString::fromUtf8(step.fields);
        EXPECT_EQ(cli({QStringLiteral("fields"), db(), QStringLiteral("t")}).out, head + fields);
    }
    // Every change kept the stored values.
    EXPECT_EQ(cli({QStringLiteral("show"), db(), QStringLiteral("t")}).out,
              QStringLiteral("序号\tID\t姓名\tw\n1\t1\t张三\t0.333333333333333\n2\t2\tLi\t62.5\n"));
    // Leaving the new FIELD off is a usage error, whereas passing it empty asks for deletion.
    EXPECT_EQ(cli({QStringLiteral("modify-field"), db(), QStringLiteral("t"), QStringLiteral("w")})
                  .exitCode,
              2);
}

// set-admin-words replaces the two words that unlock table changes; the
// settings file then holds new hashes under their keys, never the words.
TEST_F(CliTest, SetAdminWordsChangesWhichWordsUnlock) {
    // Loads the settings from disk on each call, so it judges what the command wrote and not
    // values held from an earlier check.
    auto accepted = [this](const char* typed) {
        Settings s;
        loadSettings(s, dir.path());
        return adminWordAccepted(s, QString::fromUtf8(typed));
    };
    // The file has no hash entries, so the default words apply. The TableCanModify line is there
    // to show that the command keeps other entries.
    dir.write(QStringLiteral("Morvane.ini"), "[Morvane]\r\nTableCanModify=1\r\n");
    EXPECT_TRUE(accepted("tolvam"));

    test::CliRun r = cli(
        {QStringLiteral("set-admin-words"), QStringLiteral("Kestrel"), QStringLiteral(" 观测 7 ")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, QStringLiteral("提示用户: 管理员口令已更改。\n"));
    const QByteArray ini = dir.read(QStringLiteral("Morvane.ini"));
    // The old lines stay in front unchanged, and the new entries follow them, each value starting
    // with the name of its hash method.
    EXPECT_TRUE(ini.startsWith("[Morvane]\r\nTableCanModify=1\r\nAdminWordHash1=pbkdf2-sha256$"))
        << ini.constData();
    EXPECT_TRUE(ini.contains("\r\nAdminWordHash2=pbkdf2-sha256$")) << ini.constData();
    // Lower case is compared with lower case, so the word would be found in whatever case it had
    // been written.
    EXPECT_FALSE(ini.toLower().contains("kestrel"));
    EXPECT_FALSE(ini.contains("\xB9\xDB\xB2\xE2"));         // 观测 in GBK
    EXPECT_FALSE(ini.contains("\xE8\xA7\x82\xE6\xB5\x8B")); // and in UTF-8

    // Case is ignored, and the blanks around the second word were dropped while the one inside it
    // still counts. Part of a word is not enough, and the default words stop working once
    // replaced.
    for (const auto& [typed, yes] :
         {std::pair{"KESTREL", true}, std::pair{"观测 7", true}, std::pair{"tolvam", false},
          std::pair{"brizent", false}, std::pair{"观测", false}})
        EXPECT_EQ(accepted(typed), yes) << typed;

    // Refused: nothing changes.
    test::CliRun empty =
        cli({QStringLiteral("set-admin-words"), QStringLiteral("a"), QStringLiteral(" ")});
    // A word of blanks only counts as empty and refuses the whole command, although the first word
    // was valid. With just one word the command is malformed and gives 2. Neither attempt changes
    // a byte of the settings file.
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, QStringLiteral("提示用户: 管理员口令不能为空。\n"));
    EXPECT_EQ(cli({QStringLiteral("set-admin-words"), QStringLiteral("a")}).exitCode, 2);
    EXPECT_EQ(dir.read(QStringLiteral("Morvane.ini")), ini);

    // The application folder named here is a regular file, so no settings file can be written
    // below it.
    test::CliRun unwritable =
        cli({QStringLiteral("--app-dir"), dir.write(QStringLiteral("afile"), ""),
             QStringLiteral("set-admin-words"), QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.startsWith(QStringLiteral("提示用户: 不能写入设置文件")));
}

// The default words are nowhere in the programs: only their hashes are.
TEST_F(CliTest, NoAdministratorWordInTheProgramText) {
    // Both programs are read as raw bytes from the paths that the build passes in as macros.
    for (const char* program : {MORVANE_CLI, MORVANE_DESKTOP}) {
        QFile f(QString::fromUtf8(program));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << program;
        // Lowered so that a differently capitalised spelling of a word would be found too.
        const QByteArray bytes = f.readAll().toLower();
        for (const QString& word : {QStringLiteral("tolvam"), QStringLiteral("brizent")}) {
            EXPECT_FALSE(bytes.contains(word.toUtf8())) << program;
            // QStringLiteral stores its text as UTF-16, which a search for the UTF-8 form would
            // miss. The length is in bytes, two for each code unit, so a word of 6 letters gives
            // 12 bytes.
            const QByteArray utf16(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
            EXPECT_FALSE(bytes.contains(utf16)) << program;
        }
    }
}

} // namespace
