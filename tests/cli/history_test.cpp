/*
 * Checks the change history kept inside the database, and the undo, backup and restore built
 * around it, by running the command line as a user would. Each test starts from an empty table p,
 * makes its changes through ok() or cli(), and compares what history(), show() and verify() print
 * afterwards. sqlite() goes round the program and edits the file directly, which is how the tests
 * make changes the history does not know of. Tests that need several such edits keep a copy of the
 * good database and put it back before each one.
 */
#include "clirun.h"
#include "db/fieldattributes.h"
#include "support/qtprint.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Runs one statement with the sqlite3 tool, which must be on the PATH, and returns its output
// without the final line break. A failure is recorded as a test failure but does not stop the
// caller, which then gets whatever was printed.
QString sqlite(const QString& db, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {db, sql});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class HistoryTest : public ::testing::Test {
protected:
    // The table starts without records, so that every record in p comes in through the program and
    // has its entry in the history.
    void SetUp() override {
        using namespace engine;
        test::makeDatabase(db, {{QStringLiteral("p"),
                                 {{QStringLiteral("ID"), Text, 10},
                                  {QStringLiteral("name"), Text, 20},
                                  {QStringLiteral("age"), Long, 4},
                                  {QStringLiteral("fee"), Currency, 8},
                                  {QStringLiteral("born"), Date, 8},
                                  {QStringLiteral("photo"), Text, 20}},
                                 {}}});
        // Marks photo as a file field. This is why an add that leaves it empty stores a blank,
        // which the expected history lines show as a single space.
        ASSERT_TRUE(writeFieldAttribute(db, QStringLiteral("p"),
                                        {QStringLiteral("photo"), Text, 20, {}, FileFlag, {}}));
    }
    // The temporary folder is also the application folder, so a Morvane.ini written there sets the
    // program's options for that test alone.
    test::CliRun cli(const QStringList& args) { return test::runCli(dir.path(), args); }
    // For steps that must succeed. ASSERT_EQ leaves only this function, not the test that called
    // it: after a failed step the test runs on, and later failures may be mere consequences of the
    // first one.
    void ok(const QStringList& args) {
        const test::CliRun r = cli(args);
        ASSERT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << ": " << r.err.toStdString();
    }
    // The history's lines without time and user: action|key|field|old|new.
    QStringList history(const QString& table, const QString& key = {}) {
        QStringList args{QStringLiteral("history"), db, table};
        if (!key.isEmpty())
            args << key;
        const test::CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList out;
        // mid(1) drops the header line and mid(2) the first two columns, which differ from run to
        // run. Empty columns are kept, so a change of name from x to m reads 修改|A1|name|x|m and an
        // added value has nothing between its last two bars.
        for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts).mid(1))
            out << line.split(u'\t').mid(2).join(u'|');
        return out;
    }
    QString show(const QString& table = QStringLiteral("p")) {
        const test::CliRun r = cli({QStringLiteral("show"), db, table});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    }
    // Without data only the history itself is checked; with it the records are also compared with
    // what the history last noted of them. The result is returned unchecked, because many tests
    // expect a failure.
    test::CliRun verify(bool data = true) {
        QStringList args{QStringLiteral("verify-history"), db};
        if (data)
            args << QStringLiteral("--data");
        return cli(args);
    }
    // Counts the databases alone: each backup also has an .ini of the same base name beside it. A
    // folder that does not exist yet gives an empty list.
    QStringList backupFiles() const {
        return QDir(dir.file(QStringLiteral("备份")))
            .entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
    }

    test::TempDir dir;
    // Other names follow from this one: the attributes are in study.ini and the files of table p
    // in the folder study_p.
    const QString db = dir.file(QStringLiteral("study.mdb"));
    const QString P = QStringLiteral("p");
};

TEST_F(HistoryTest, EveryKindOfChangeIsRecordedWithItsOldAndNewValues) {
    ok({QStringLiteral("add"),
        db,
        P,
        QStringLiteral("A1"),
        QStringLiteral("张三"),
        QStringLiteral("40"),
        QStringLiteral("12.5"),
        QStringLiteral("1980-02-03"),
        {}});
    ok({QStringLiteral("add"),
        db,
        P,
        QStringLiteral("A2"),
        QStringLiteral("李四"),
        QStringLiteral("50"),
        {},
        {},
        {}});
    // The four fields cover a text, a number, a Currency value at its smallest step of 0.0001, and
    // a date that is cleared. Each one becomes a line of its own in the history.
    ok({QStringLiteral("modify"), db, P, QStringLiteral("A1"), QStringLiteral("name=王五"),
        QStringLiteral("age=41"), QStringLiteral("fee=0.0001"), QStringLiteral("born=")});
    // Changes the key itself. From here on the record is A3, and the delete below has to use that
    // name.
    ok({QStringLiteral("modify"), db, P, QStringLiteral("A2"), QStringLiteral("ID=A3")});
    ok({QStringLiteral("delete"), db, P, QStringLiteral("A3"), QStringLiteral("--yes")});
    ok({QStringLiteral("modify-field"), db, P, QStringLiteral("age"),
        QStringLiteral("years:Double")});
    // Only A1 is left by now, which is the 1 that the 清空 line gives as its old value.
    ok({QStringLiteral("empty"), db, P, QStringLiteral("--yes")});
    ok({QStringLiteral("create-table"), db, QStringLiteral("q"), QStringLiteral("k:Long")});
    // The history of q outlives the table: it is read below, after the drop.
    ok({QStringLiteral("drop"), db, QStringLiteral("q"), QStringLiteral("--yes")});

    // Newest first; an add or delete shows the record field by field (an
    // empty file field holds a blank).
    const QStringList expected = {
        "清空|||1|",
        "修改字段||age|age:4:4|years:7:8",
        "删除|A3|ID|A3|",
        "删除|A3|name|李四|",
        "删除|A3|age|50|",
        "删除|A3|fee||",
        "删除|A3|born||",
        "删除|A3|photo| |",
        "修改|A3|ID|A2|A3",
        "修改|A1|name|张三|王五",
        "修改|A1|age|40|41",
        "修改|A1|fee|12.5|0.0001",
        "修改|A1|born|1980-02-03|",
        "添加|A2|ID||A2",
        "添加|A2|name||李四",
        "添加|A2|age||50",
        "添加|A2|fee||",
        "添加|A2|born||",
        "添加|A2|photo|| ",
        "添加|A1|ID||A1",
        "添加|A1|name||张三",
        "添加|A1|age||40",
        "添加|A1|fee||12.5",
        "添加|A1|born||1980-02-03",
        "添加|A1|photo|| ",
    };
    QStringList all = history(P);
    // The table's creation and key come first in time: last in the list.
    ASSERT_GE(all.size(), expected.size());
    // Only the front of the list is compared; the entries from the making of the table follow
    // after it.
    EXPECT_EQ(all.mid(0, expected.size()), expected);
    EXPECT_TRUE(all.last().startsWith(QStringLiteral("建立数据表|||")));
    EXPECT_EQ(history(QStringLiteral("q")),
              QStringList({"删除数据表|||k:4:4|", "建立索引||k||PrimaryKey:primary",
                           "建立数据表||||k:4:4"}));
    // One record: its own entries, the change of its key included.
    EXPECT_EQ(history(P, QStringLiteral("a2")).first(), QStringLiteral("修改|A3|ID|A2|A3"));
    // Six lines from the add, one for each field, and four from the modify. The emptying removed
    // A1 as well, but its entry names no key and so is not among them.
    EXPECT_EQ(history(P, QStringLiteral("A1")).size(), 10);

    // After a renamed field, a changed key and an emptied table the history must still agree with
    // what the table holds.
    const test::CliRun v = verify();
    EXPECT_EQ(v.exitCode, 0) << v.err.toStdString();
}

TEST_F(HistoryTest, AnImportsRecordsAreOneEntryThatFindsTheirChanges) {
    const QString source = dir.file(QStringLiteral("old.mdb"));
    test::makeDatabase(
        source, {{QStringLiteral("r"),
                  {{QStringLiteral("n"), engine::Long, 4}, {QStringLiteral("t"), engine::Text, 10}},
                  {{qint64(7), QStringLiteral("a")},
                   {qint64(8), QStringLiteral("b")},
                   {qint64(9), QStringLiteral("c")}}}});
    ok({QStringLiteral("import"), db, source});
    const QStringList lines = history(QStringLiteral("r"));
    // The key column stays empty and the field column holds the range of rows, so three records
    // take one line instead of one for each field.
    EXPECT_EQ(lines.first(), QStringLiteral("导入 添加记录||第 1–3 行||3 条记录"));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("导入 建立数据表")));
    // Nobody asked for this backup: the import makes it by itself.
    EXPECT_EQ(backupFiles().size(), 1);
    EXPECT_EQ(verify().exitCode, 0) << verify().err.toStdString();
    // Not undone record by record: a backup brings the time before it back.
    EXPECT_EQ(
        cli({QStringLiteral("undo"), db, QStringLiteral("r"), QStringLiteral("--yes")}).exitCode,
        1);

    // The state just after the import. Each case below starts from this copy, so that one change
    // cannot hide or cause the failure of another.
    const QString imported = dir.file(QStringLiteral("imported.mdb"));
    ASSERT_TRUE(QFile::copy(db, imported));
    const QStringList outside = {QStringLiteral("UPDATE r SET t = 'x' WHERE n = 8"),
                                 QStringLiteral("DELETE FROM r WHERE n = 9")};
    for (const QString& sql : outside) {
        SCOPED_TRACE(sql.toStdString());
        // QFile::copy does not replace an existing file, so the old one has to go first.
        QFile::remove(db);
        ASSERT_TRUE(QFile::copy(imported, db));
        sqlite(db, sql);
        // The outside change touched only r and left the history as it was, so the check without
        // --data finds nothing.
        EXPECT_EQ(verify(false).exitCode, 0);
        const test::CliRun data = verify();
        EXPECT_EQ(data.exitCode, 1);
        // The import has one entry for its three records, so the message can name the range of
        // rows but not the single record that changed.
        EXPECT_TRUE(data.err.contains(QStringLiteral("数据表 r 第 1 行到第 3 行的记录")))
            << data.err.toStdString();
    }
    // Changed by the program, the record is its own entry and the rest of
    // the import is left alone.
    QFile::remove(db);
    ASSERT_TRUE(QFile::copy(imported, db));
    ok({QStringLiteral("modify"), db, QStringLiteral("r"), QStringLiteral("8"),
        QStringLiteral("t=y")});
    EXPECT_EQ(verify().exitCode, 0) << verify().err.toStdString();
    // With its own entry, record 8 is now found by key: the old value b is the one that came with
    // the import, and the import's own line is not listed here.
    EXPECT_EQ(history(QStringLiteral("r"), QStringLiteral("8")), QStringList({"修改|8|t|b|y"}));
}

// The codebook carries the table's history when asked: an HTML reader finds
// the same lines, in the same order, as the history verb prints.
TEST_F(HistoryTest, TheCodebookCarriesTheHistoryWhenAsked) {
    ok({QStringLiteral("add"),
        db,
        P,
        QStringLiteral("A1"),
        QStringLiteral("<x&y>"),
        {},
        {},
        {},
        {}});
    ok({QStringLiteral("modify"), db, P, QStringLiteral("A1"), QStringLiteral("name=z")});
    const QString book = dir.file(QStringLiteral("book.htm"));
    // Reads the codebook with a real HTML parser, which also turns escaped characters back into
    // plain ones. The first table and each header row are skipped, and so is the third cell of
    // each row, which the history verb does not print. What is left is joined with bars for the
    // comparison.
    const auto tables = [&] {
        QProcess p;
        p.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, html.parser\n"
                            "class P(html.parser.HTMLParser):\n"
                            "    tables, cell = [], None\n"
                            "    def handle_starttag(self, tag, a):\n"
                            "        if tag == 'table': self.tables.append([])\n"
                            "        if tag == 'tr': self.tables[-1].append([])\n"
                            "        if tag in ('td', 'th'): self.cell = ''\n"
                            "    def handle_data(self, d):\n"
                            "        if self.cell is not None: self.cell += d\n"
                            "    def handle_endtag(self, tag):\n"
                            "        if tag in ('td', 'th'):\n"
                            "            self.tables[-1][-1].append(self.cell); self.cell = None\n"
                            "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
                            "for t in p.tables[1:]:\n"
                            "    for r in t[1:]: print('|'.join(r[:2] + r[3:]))\n"),
             book});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    ok({QStringLiteral("export-codebook"), db, P, book});
    // Without --history the codebook has no table after the first, so the script prints nothing.
    EXPECT_TRUE(tables().isEmpty());
    ok({QStringLiteral("export-codebook"), db, P, book, QStringLiteral("--history")});
    const test::CliRun printed = cli({QStringLiteral("history"), db, P});
    ASSERT_EQ(printed.exitCode, 0);
    // history() is not used here, since it cuts off the first two columns; in the codebook these
    // must match too.
    QStringList expected = printed.out.split(u'\n', Qt::SkipEmptyParts).mid(1);
    for (QString& line : expected)
        line.replace(u'\t', u'|');
    EXPECT_EQ(tables(), expected);
    // The name was chosen for its markup characters: written unescaped, it would be taken for a
    // tag and be missing from the cell.
    EXPECT_TRUE(expected.first().endsWith(QStringLiteral("修改|A1|name|<x&y>|z")));
}

TEST_F(HistoryTest, ChangesMadeBehindTheProgramsBackAreFound) {
    ok({QStringLiteral("add"), db, P, QStringLiteral("A1"), QStringLiteral("x"), {}, {}, {}, {}});
    ok({QStringLiteral("add"), db, P, QStringLiteral("A2"), QStringLiteral("y"), {}, {}, {}, {}});
    ok({QStringLiteral("modify"), db, P, QStringLiteral("A1"), QStringLiteral("name=z")});
    const QString untouched = dir.file(QStringLiteral("untouched.mdb"));
    ASSERT_TRUE(QFile::copy(db, untouched));
    // In double quotes because of the ] in the name: SQLite also accepts names in square brackets,
    // but there the first ] would end the name.
    const QString H = QStringLiteral("\"mv]history\"");
    // The entries are numbered from 1 without gaps, so their count is also the id of the last one.
    // It is taken as text, ready to go into the statement below.
    const QString entries = sqlite(db, QStringLiteral("SELECT count(*) FROM ") + H);

    struct Case {
        const char* what;
        QString sql;
        bool dataOnly; // found only by comparing the records
        // A part of the message that must appear, in UTF-8. It ties the failure to the right row
        // or entry, where an exit code alone would accept any error.
        const char* named;
    };
    // An edited entry no longer fits its check value, and one taken from the middle leaves a gap
    // in the numbers. Taking away the last leaves neither, so only the records can betray it: the
    // table says z, while the newest entry still there says x.
    const QList<Case> cases = {
        {"a value edited", QStringLiteral("UPDATE p SET name = 'w' WHERE ID = 'A1'"), true,
         "第 1 行的记录（ID = A1）的字段 name 是“w”，修改历史中最后记下的是“z”"},
        {"a record added", QStringLiteral("INSERT INTO p(ID) VALUES('B9')"), true,
         "第 3 行的记录（ID = B9）不在修改历史中"},
        {"a record deleted", QStringLiteral("DELETE FROM p WHERE ID = 'A2'"), true,
         "第 2 行的记录（关键字 A2）在修改历史中存在，表中却没有"},
        {"an entry edited", QStringLiteral("UPDATE %1 SET new = 'q' WHERE id = 4").arg(H), false,
         "修改历史第 4 条（修改，数据表 p）与它的校验值不符"},
        {"an entry deleted", QStringLiteral("DELETE FROM %1 WHERE id = 3").arg(H), false,
         "修改历史中缺少第 3 条"},
        {"the last entry deleted", QStringLiteral("DELETE FROM %1 WHERE id = %2").arg(H, entries),
         true, "的字段 name 是“z”，修改历史中最后记下的是“x”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(db);
        ASSERT_TRUE(QFile::copy(untouched, db));
        sqlite(db, c.sql);
        const test::CliRun chain = verify(false);
        // Shows which of the two checks does the finding: changes to the records pass here and
        // fail only in the run with --data.
        EXPECT_EQ(chain.exitCode, c.dataOnly ? 0 : 1) << chain.err.toStdString();
        const test::CliRun data = verify(true);
        EXPECT_EQ(data.exitCode, 1);
        EXPECT_TRUE(data.err.contains(QString::fromUtf8(c.named))) << data.err.toStdString();
    }
}

TEST_F(HistoryTest, UndoRevertsTheLastChangeAndAnUndoCanBeUndone) {
    QDir().mkpath(dir.file(QStringLiteral("study_p")));
    // Laid down before record A1 exists. The name carries the key and the field, and by that name
    // the file goes and comes back with the record.
    dir.write(QStringLiteral("study_p/A1_photo_0.jpg"), "picture");
    ok({QStringLiteral("add"),
        db,
        P,
        QStringLiteral("A1"),
        QStringLiteral("x"),
        QStringLiteral("3"),
        {},
        {},
        {}});
    ok({QStringLiteral("add"), db, P, QStringLiteral("A2"), QStringLiteral("y"), {}, {}, {}, {}});
    // The output of show serves as a snapshot: comparing it later checks the values, the number of
    // records and their order at once.
    const QString two = show();
    ok({QStringLiteral("modify"), db, P, QStringLiteral("A1"), QStringLiteral("name=m"),
        QStringLiteral("age=4")});
    const QString modified = show();
    const QString undo = QStringLiteral("undo");

    // Without --yes nothing is undone.
    EXPECT_EQ(cli({undo, db, P}).exitCode, 1);
    EXPECT_EQ(show(), modified);
    // The modify: both fields back.
    ok({undo, db, P, QStringLiteral("--yes")});
    EXPECT_EQ(show(), two);
    // The undo is now the last change: undone, the modify is made again.
    ok({undo, db, P, QStringLiteral("--yes")});
    EXPECT_EQ(show(), modified);
    // An undo is an entry of its own, with its action marked 撤销. This one made the modify again,
    // so the values run from x to m as they did the first time.
    EXPECT_EQ(history(P).first(), QStringLiteral("撤销 修改|A1|name|x|m"));
    // The delete: the record back in its place, its file back from 已删除.
    ok({QStringLiteral("delete"), db, P, QStringLiteral("A1"), QStringLiteral("--yes")});
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("study_p/A1_photo_0.jpg"))));
    ok({undo, db, P, QStringLiteral("--yes")});
    // A1 was the first row. Had the undo put it back at the end, the rows would be in another
    // order and this would fail.
    EXPECT_EQ(show(), modified);
    EXPECT_EQ(dir.read(QStringLiteral("study_p/A1_photo_0.jpg")), QByteArray("picture"));
    // The add.
    ok({QStringLiteral("add"), db, P, QStringLiteral("A3"), {}, {}, {}, {}, {}});
    ok({undo, db, P, QStringLiteral("--yes")});
    EXPECT_EQ(show(), modified);
    EXPECT_EQ(history(P).first(), QStringLiteral("撤销 删除|A3|ID|A3|"));
    // Undoing adds to the history and takes nothing out of it, so the check must still pass after
    // all these steps.
    const test::CliRun v = verify();
    EXPECT_EQ(v.exitCode, 0) << v.err.toStdString();

    // A structure change is not undone record by record.
    ok({QStringLiteral("modify-field"), db, P, QStringLiteral("age"),
        QStringLiteral("years:Double")});
    const test::CliRun refused = cli({undo, db, P, QStringLiteral("--yes")});
    EXPECT_EQ(refused.exitCode, 1);
    // The text is checked as well, because a missing --yes or a failed write would also give exit
    // code 1.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("不能撤销"))) << refused.err.toStdString();
}

TEST_F(HistoryTest, BackupsAreMadeKeptCheckedAndRestored) {
    // Has to be written before the first command, as each run of the program reads its options
    // afresh.
    dir.write(QStringLiteral("Morvane.ini"), "[Morvane]\nBackupCount=3\n");
    ok({QStringLiteral("add"), db, P, QStringLiteral("A1"), QStringLiteral("x"), {}, {}, {}, {}});
    const test::CliRun made = cli({QStringLiteral("backup"), db});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // The backup verb prints the path of the copy it made.
    const QString first = made.out.trimmed();
    const QByteArray attributesThen = dir.read(QStringLiteral("study.ini"));
    EXPECT_EQ(dir.read(QStringLiteral("备份/") + QFileInfo(first).baseName() + ".ini"),
              attributesThen);

    // Before a structure change, an empty and a drop; three kept.
    ok({QStringLiteral("add"), db, P, QStringLiteral("A2"), QStringLiteral("y"), {}, {}, {}, {}});
    // The snapshot of records and attributes belongs to the backup that modify-field makes next;
    // the restore further down is compared with it.
    const QString beforeStructure = show();
    const QByteArray attributesBefore = dir.read(QStringLiteral("study.ini"));
    ok({QStringLiteral("modify-field"), db, P, QStringLiteral("age"),
        QStringLiteral("years:Double")});
    ok({QStringLiteral("create-table"), db, QStringLiteral("q"), QStringLiteral("k:Long")});
    ok({QStringLiteral("empty"), db, QStringLiteral("q"), QStringLiteral("--yes")});
    ok({QStringLiteral("drop"), db, QStringLiteral("q"), QStringLiteral("--yes")});
    // The backup made by hand and those before the structure change, the emptying and the drop
    // would be four, so the oldest is gone. Creating q makes none, as the list below shows.
    EXPECT_EQ(backupFiles().size(), 3);
    const test::CliRun listed = cli({QStringLiteral("backups"), db});
    ASSERT_EQ(listed.exitCode, 0);
    const QStringList lines = listed.out.split(u'\n', Qt::SkipEmptyParts);
    // A header line and three copies, the newest first.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("删除数据表之前\t完好")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("清空数据表之前\t完好")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("修改表结构之前\t完好")));
    EXPECT_FALSE(QFile::exists(first));

    // The oldest kept, restored: exactly its records and attributes.
    const QString oldest = lines[3].section(u'\t', 3);
    ok({QStringLiteral("restore"), db, oldest, QStringLiteral("--yes")});
    EXPECT_EQ(show(), beforeStructure);
    EXPECT_EQ(dir.read(QStringLiteral("study.ini")), attributesBefore);
    EXPECT_EQ(backupFiles().size(), 3); // the one before the restore replaced the oldest

    // A damaged copy is marked and refused.
    const QStringList now = backupFiles();
    const QString victim = dir.file(QStringLiteral("备份/") + now.first());
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Overwrites 512 bytes in the middle. The size and the start of the file stay as they were, so
    // only a check of the contents can tell that the copy is damaged.
    f.seek(f.size() / 2);
    f.write(QByteArray(512, '\x5a'));
    // The bytes must be on their way to the file before another process reads it.
    f.close();
    const QString relisted = cli({QStringLiteral("backups"), db}).out;
    EXPECT_TRUE(relisted.contains(QStringLiteral("已损坏"))) << relisted.toStdString();
    const test::CliRun refused =
        cli({QStringLiteral("restore"), db, victim, QStringLiteral("--yes")});
    EXPECT_EQ(refused.exitCode, 1);
}

TEST_F(HistoryTest, ABackupTakenWhileAnotherProgramWritesIsConsistent) {
    // Another program adds records in transactions of 1000 while backups are made.
    sqlite(db, QStringLiteral("CREATE TABLE w(n INTEGER)"));
    QProcess writer;
    // Lets the writer wait up to five seconds for a lock held by a backup; without it the
    // transaction would fail at once.
    QString script = QStringLiteral("PRAGMA busy_timeout=5000;\n");
    for (int t = 0; t < 300; ++t)
        script +=
            QStringLiteral("BEGIN; WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c "
                           "WHERE i < 1000) INSERT INTO w SELECT i FROM c; COMMIT;\n");
    writer.start(QStringLiteral("sqlite3"), {db});
    writer.waitForStarted();
    writer.write(script.toUtf8());
    // Gives sqlite3 its end of input. Without it the tool would go on waiting for statements, and
    // waitForFinished would run into its time limit.
    writer.closeWriteChannel();
    QStringList copies;
    for (int i = 0; i < 4; ++i) {
        const test::CliRun r = cli({QStringLiteral("backup"), db});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        copies << r.out.trimmed();
    }
    writer.waitForFinished(120000);
    for (const QString& copy : copies) {
        if (!QFile::exists(copy))
            continue; // rotated away
        EXPECT_EQ(sqlite(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // Records come in thousands, so a remainder would mean that the copy holds part of a
        // transaction. The integrity check above cannot see that: half a batch can still be a
        // well-formed database.
        EXPECT_EQ(sqlite(copy, QStringLiteral("SELECT count(*) % 1000 FROM w")),
                  QStringLiteral("0"));
    }
}

} // namespace
