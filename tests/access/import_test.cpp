// The catalogue's import, from databases of our own and from real Access files.

#include "db/fieldattributes.h"
#include "db/paths.h"
#include "db/tabledesigner.h"
#include "engine/engine.h"
#include "engine/enginefixture.h"
#include "exchange/import.h"
#include "support/scriptedprompt.h"
#include "support/sqlitefile.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using engine::Date;
using engine::Double;
using engine::Long;
using engine::Text;
using engine::Value;

// Answers the questions from a script and keeps what it was told.
class ScriptedImport final : public ImportHandler {
public:
    // Answers for askRename, taken from the front; once the list is used up, the answer is no.
    QList<bool> renameAnswers;
    QStringList names;     // the names typed, first first ("" cancels)
    QStringList proposals; // what the name dialog proposed
    // Each progress call in order, including the values outside 0 to 100 that open and close the
    // display.
    QList<QPair<float, QString>> progress;
    int refreshes = 0;

    bool askRename(const QString&, const QString&) override {
        return !renameAnswers.isEmpty() && renameAnswers.takeFirst();
    }
    QString newTableName(const QString&, const QString& proposed) override {
        proposals << proposed;
        // With no name left in the script the answer is an empty string, the same as a cancelled
        // dialog.
        return names.isEmpty() ? QString() : names.takeFirst();
    }
    void reportProgress(float value, const QString& caption) override {
        progress.append({value, caption});
    }
    void refreshCatalogue() override { ++refreshes; }
    // The one answer to each question about a partly read table; by default such a table is
    // declined.
    bool keepAll = false;
    QStringList keepQuestions;
    bool keepPartial(const QString&, const QString& question) override {
        // The question is kept whatever the answer, so a test can check its wording for a declined
        // table too.
        keepQuestions << question;
        return keepAll;
    }
};

// What became of the source table of that name.
ImportedTable of(const ImportReport& report, const QString& source) {
    // Looks by the source name, because a renamed table has another name in the target.
    for (const ImportedTable& t : report.tables)
        if (t.source == source)
            return t;
    // ADD_FAILURE marks the test as failed but does not stop it; the caller goes on with an empty
    // result.
    ADD_FAILURE() << "no table " << source.toStdString();
    return {};
}

QStringList rows(engine::Database& db, const QString& table) {
    // One string per record, its fields joined by "|" and a null left empty: a record c3 without a
    // height ends in a bare "|".
    return engine::rowsOf(db, table);
}

// Each test gets a fixture of its own, so the two records made in SetUp are there afresh, whatever
// another test imported.
class Import : public ::testing::Test {
protected:
    // The target: a database with table 病人 (编号 Text key, 姓名 Text, 身高
    // Double) holding two records, made by the designer's routine.
    void SetUp() override {
        targetPath = dir.file(QStringLiteral("target.mdb"));
        test::makeDatabase(targetPath);
        target = engine::Workspace().openDatabase(targetPath);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a target
        // without its table.
        ASSERT_TRUE(createTable(target.get(), QStringLiteral("病人"), patientFields(), 3).ok());
        target->insertRow(QStringLiteral("病人"),
                          {QStringLiteral("A1"), QStringLiteral("张"), 1.7});
        target->insertRow(QStringLiteral("病人"),
                          {QStringLiteral("b2"), QStringLiteral("李"), 1.6});
    }

    static QList<FieldInfo> patientFields() {
        // The two text fields leave their type at FieldInfo's default; only the height sets one.
        QList<FieldInfo> fields(3);
        fields[0].name = QStringLiteral("编号");
        fields[0].size = 10;
        fields[1].name = QStringLiteral("姓名");
        fields[1].size = 20;
        fields[2].name = QStringLiteral("身高");
        fields[2].type = Double;
        fields[2].size = 8;
        return fields;
    }
    // Reduces the designer's fields to name, type and size, the form makeDatabase takes. A source
    // built from patientFields() this way has the same structure as the target's table, which is
    // what makes the import append instead of asking.
    static QList<engine::FieldDef> defs(const QList<FieldInfo>& fields) {
        QList<engine::FieldDef> out;
        for (const FieldInfo& f : fields)
            out << engine::FieldDef{f.name, f.type, f.size};
        return out;
    }

    // Repeated calls within a test work on the same target, prompt and handler, so records,
    // messages and scripted answers carry over from one run to the next.
    ImportReport run(const QString& source) {
        return importDatabase(*target, source, prompt, handler);
    }

    // Members are destroyed in reverse order: dir comes first so that the target database is
    // closed before its directory is removed.
    test::TempDir dir;
    QString targetPath;
    std::unique_ptr<engine::Database> target;
    test::ScriptedPrompt prompt;
    ScriptedImport handler;
};

TEST_F(Import, AppendSkipsKeysPresentIgnoringCaseAndBlanks) {
    // Six records, one of which should come in. " a1 " and "B2" equal the present A1 and b2 once
    // trimmed and compared without case; the blank and the null key are passed over. c3 and C3 are
    // both new to the target, but they collide with each other.
    const QString source =
        test::makeDatabase(dir.file(QStringLiteral("source.mdb")),
                           {{QStringLiteral("病人"),
                             defs(patientFields()),
                             {{QStringLiteral(" a1 "), QStringLiteral("重复"), 1.0},
                              {QStringLiteral("B2"), QStringLiteral("重复"), 1.0},
                              {QStringLiteral("   "), QStringLiteral("空白"), 1.0},
                              {Value(), QStringLiteral("空"), 1.0},
                              {QStringLiteral("c3"), QStringLiteral("说\"你好\""), Value()},
                              {QStringLiteral("C3"), QStringLiteral("第二个"), 2.0}}}});
    const ImportedTable table = of(run(source), QStringLiteral("病人"));
    EXPECT_EQ(table.decision, ImportDecision::Append);
    // Both new c3 records were tried; the key refused the second.
    EXPECT_EQ(table.inserted, 1);
    // The heights of A1 and b2 are still 1.7 and 1.6, not the 1.0 of the source: a record already
    // present is neither replaced nor updated.
    EXPECT_EQ(rows(*target, QStringLiteral("病人")),
              (QStringList{"A1|张|1.7", "b2|李|1.6", "c3|说\"你好\"|"}));
    // One refresh for the whole run, not one per record.
    EXPECT_EQ(handler.refreshes, 1);
    // The record refused by the key is not reported to the user.
    EXPECT_TRUE(prompt.shown.isEmpty());
}

TEST_F(Import, NothingNewIsNoImport) {
    // The only source record has the key A1, which the target already holds, so there is nothing
    // to append.
    const QString source = test::makeDatabase(
        dir.file(QStringLiteral("source.mdb")),
        {{QStringLiteral("病人"), defs(patientFields()), {{QStringLiteral("A1"), Value(), 1.0}}}});
    // A file in the source's linked folder gives the import something it could copy; the last
    // check shows that it does not do so when no record came in.
    const QString folder = linkedFileFolder(source, QStringLiteral("病人")).valueOr({});
    QDir().mkpath(folder);
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(folder + QStringLiteral("/x.jpg")).open(QIODevice::WriteOnly);
    const ImportReport report = run(source);
    EXPECT_EQ(report.importedTables, 0);
    EXPECT_EQ(handler.refreshes, 0);
    // The folder itself must be missing, not just empty.
    EXPECT_FALSE(QDir(linkedFileFolder(targetPath, QStringLiteral("病人")).valueOr({})).exists());
}

TEST_F(Import, StructureConflictAsksAndRenamesOrSkips) {
    QList<engine::FieldDef> other = defs(patientFields());
    other[1].size = 30; // a Text field of another size is another structure
    const QString source = test::makeDatabase(
        dir.file(QStringLiteral("source.mdb")),
        {{QStringLiteral("病人"), other, {{QStringLiteral("x"), QStringLiteral("新"), 1.5}}}});

    // Declined: skipped without a word.
    handler.renameAnswers = {false};
    // No name is asked for here, so the scripted name list can stay empty.
    EXPECT_EQ(of(run(source), QStringLiteral("病人")).decision, ImportDecision::Skip);
    EXPECT_TRUE(prompt.shown.isEmpty());

    // Cancelled name, then a name that exists: the same message.
    handler.renameAnswers = {true, true};
    // Each of the two runs takes one answer and one name: the first gets the empty name, the
    // second the name of the table that is already there.
    handler.names = {QString(), QStringLiteral("病人")};
    run(source);
    run(source);
    // The message starts with the name that was typed. For the cancelled dialog that part is
    // empty, so the bare text is left.
    EXPECT_EQ(prompt.texts(), (QStringList{importtexts::ExistsOrEmpty,
                                           QStringLiteral("病人") + importtexts::ExistsOrEmpty}));
    // The proposal is the source's name with a 1 appended, as 病人 is taken.
    EXPECT_EQ(handler.proposals.first(), u"病人1");

    // A new name: created and filled.
    handler.renameAnswers = {true};
    // Typed with a blank on either side; the table must be made under the trimmed name.
    handler.names = {QStringLiteral(" 病人新 ")};
    const ImportedTable renamed = of(run(source), QStringLiteral("病人"));
    EXPECT_EQ(renamed.decision, ImportDecision::Rename);
    EXPECT_EQ(renamed.target, u"病人新");
    EXPECT_EQ(rows(*target, QStringLiteral("病人新")), QStringList{"x|新|1.5"});
}

TEST_F(Import, CreatedTablesKeepAttributesValuesAndLinkedFiles) {
    // Two tables: 随访 covers a date with a time of day, null values and a text with quotation
    // marks, while 空表 has a field but no records.
    const QString source =
        test::makeDatabase(dir.file(QStringLiteral("source.mdb")),
                           {{QStringLiteral("随访"),
                             {{QStringLiteral("号"), Text, 10},
                              {QStringLiteral("日期"), Date, 8},
                              {QStringLiteral("次数"), Long, 4},
                              {QStringLiteral("备注"), engine::Memo, 0}},
                             {{QStringLiteral("1"), QStringLiteral("2024-03-05 14:30:00"), Value(),
                               QStringLiteral("\"引号\"")},
                              {QStringLiteral("2"), Value(), qint64(3), Value()}}},
                            {QStringLiteral("空表"), {{QStringLiteral("a"), Text, 5}}, {}}});
    // Written to the source's field attributes, then read back from the target below: the caption
    // 随访号 at index 0 and the dictionary 字典 at index 1.
    writeFieldAttribute(source, QStringLiteral("随访"),
                        {QStringLiteral("号"), Text, 10, QStringLiteral("随访号"), FileFlag,
                         QStringLiteral("字典")});
    const QString from = linkedFileFolder(source, QStringLiteral("随访")).valueOr({});
    QDir().mkpath(from);
    // Five empty files with extensions in mixed case. d.txt is the one expected to stay behind, so
    // the copy goes by extension and ignores its case.
    for (const char* name : {"a.JPG", "b.Doc", "c.series", "d.txt", "e.jpeg"})
        QFile(from + u'/' + QLatin1StringView(name)).open(QIODevice::WriteOnly);

    const ImportReport report = run(source);
    EXPECT_EQ(of(report, QStringLiteral("随访")).decision, ImportDecision::Create);
    EXPECT_EQ(of(report, QStringLiteral("随访")).inserted, 2);
    // An empty table is created but does not count.
    EXPECT_EQ(of(report, QStringLiteral("空表")).decision, ImportDecision::Create);
    // The table is made although counted is false, which is why importedTables is 1 with two
    // tables created.
    EXPECT_FALSE(of(report, QStringLiteral("空表")).counted);
    EXPECT_EQ(report.importedTables, 1);
    // The date alone; a null number arrives as null instead of losing the record.
    EXPECT_EQ(rows(*target, QStringLiteral("随访")),
              (QStringList{"1|2024-03-05||\"引号\"", "2||3|"}));
    EXPECT_EQ(readFieldAttribute(targetPath, QStringLiteral("随访"), QStringLiteral("号"), 0),
              u"随访号");
    EXPECT_EQ(readFieldAttribute(targetPath, QStringLiteral("随访"), QStringLiteral("号"), 1),
              u"字典");
    // Sorted by name, since the order in which a directory lists its files is not fixed.
    QStringList copied = QDir(linkedFileFolder(targetPath, QStringLiteral("随访")).valueOr({}))
                             .entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(copied, (QStringList{"a.JPG", "b.Doc", "c.series", "e.jpeg"}));

    // Progress: opened, 5, one step per table definition, 99, closed.
    ASSERT_GE(handler.progress.size(), 5);
    // The size check above makes the fixed positions from here on valid: two steps at the start,
    // two at the end and at least one between them. The values -1 and 101 lie outside the bar's
    // range and mark the opening and the closing.
    EXPECT_EQ(handler.progress.first(), qMakePair(-1.0f, importtexts::ProgressTitle));
    EXPECT_EQ(handler.progress[1], qMakePair(5.0f, QString()));
    EXPECT_EQ(handler.progress[handler.progress.size() - 2],
              qMakePair(99.0f, importtexts::ProgressDone));
    EXPECT_EQ(handler.progress.last(), qMakePair(101.0f, QString()));
    int named = 0;
    // Adds 1 for each caption that starts with the table text. The number to compare with comes
    // from the source itself, so the test does not depend on how many definitions makeDatabase
    // writes.
    for (const auto& p : handler.progress)
        named += p.second.startsWith(importtexts::ProgressTable);
    EXPECT_EQ(named, engine::Workspace().openDatabase(source)->tableDefCount());
}

TEST_F(Import, SourcesThatCannotBeImported) {
    // The file exists and mentions a database format in its text, but has no database structure,
    // so it must fail differently from a missing file.
    const QString notADatabase =
        dir.write(QStringLiteral("junk.mdb"), QByteArray("Standard Jet DB, not really"));
    run(notADatabase);
    run(dir.file(QStringLiteral("missing.mdb")));
    // Each names why.
    EXPECT_EQ(
        prompt.texts(),
        (QStringList{importtexts::OpenFailed + QStringLiteral("不是数据库文件：") + notADatabase,
                     importtexts::OpenFailed + QStringLiteral("文件不存在：") +
                         dir.file(QStringLiteral("missing.mdb"))}));
    // Neither source could be opened, so the progress display must not have been started.
    EXPECT_TRUE(handler.progress.isEmpty());
    const QString empty = test::sharedTestData(QStringLiteral("testdata/mdb/jet4-empty.mdb"));
    // This part needs the shared test data. Without it only this part is left out; the checks
    // above have already run.
    if (!empty.isEmpty()) {
        // The prompt collects its messages across runs, so the two from above are dropped before
        // the next comparison.
        prompt.shown.clear();
        run(empty);
        EXPECT_EQ(prompt.texts(), QStringList{importtexts::OnlySystemTables});
        EXPECT_TRUE(handler.progress.isEmpty());
    }
}

// Another program writing to the target: the import says so, and leaves no
// table half made; once the file is free, the same import goes through.
TEST_F(Import, TargetHeldByAnotherProgramIsToldAndLeftWhole) {
    const QString source = test::makeDatabase(
        dir.file(QStringLiteral("source.mdb")),
        {{QStringLiteral("随访"), {{QStringLiteral("号"), Text, 10}}, {{QStringLiteral("1")}}}});
    {
        test::SqliteFile other(targetPath);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. The import
        // meets a target that another connection holds for writing.
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        const ImportReport report = run(source);
        EXPECT_EQ(report.importedTables, 0);
        // The report still lists the table, with its problem, so the caller can tell a failed
        // table from one that was not there.
        EXPECT_FALSE(of(report, QStringLiteral("随访")).problem.isEmpty());
        ASSERT_FALSE(prompt.texts().isEmpty());
        EXPECT_TRUE(prompt.texts().join(u'|').contains(QStringLiteral("另一个程序")))
            << prompt.texts().join(u'|').toStdString();
        // Gives the lock back; the end of the block then destroys the second connection before the
        // import is tried again.
        other.exec("ROLLBACK");
    }
    // Position -1 stands for a table that is not in the database: the failed import must not leave
    // even an empty 随访 behind.
    EXPECT_EQ(target->tableDefPosition(QStringLiteral("随访")), -1);
    // The same open target is used again, so the earlier failure must not have left it in a state
    // that blocks writing.
    EXPECT_EQ(run(source).importedTables, 1);
    EXPECT_EQ(rows(*target, QStringLiteral("随访")), QStringList{"1"});
}

TEST(FirstFieldKeysTest, FindsTrimmedLowerCaseKeys) {
    test::TempDir dir;
    const QString path =
        test::makeDatabase(dir.file(QStringLiteral("k.mdb")),
                           {{QStringLiteral("t"),
                             {{QStringLiteral("k"), Text, 10}},
                             {{QStringLiteral(" Ab ")}, {Value()}, {QStringLiteral("cd")}}}});
    auto db = engine::Workspace().openDatabase(path);
    FirstFieldKeys keys;
    // Asked before anything was loaded: an empty list finds nothing and does not fail.
    EXPECT_EQ(keys.find(QStringLiteral("ab")), std::nullopt) << "an empty list";
    // Three records but two keys, as the null is not taken in.
    EXPECT_EQ(keys.load(*db, QStringLiteral("t")), 2);
    // Both sides are normalised: the stored " Ab " and the sought "AB " each become "ab".
    EXPECT_EQ(keys.find(QStringLiteral("AB ")), 0);
    // "cd" is the third record, yet its position is 1: positions count the loaded keys, not the
    // records of the table.
    EXPECT_EQ(keys.find(QStringLiteral("cd")), 1);
    EXPECT_EQ(keys.find(QStringLiteral("  ")), std::nullopt) << "a blank text";
    EXPECT_EQ(keys.find(QStringLiteral("x")), std::nullopt) << "no equal value";
    keys.clear();
    // The same text was found at 0 before, so clear() must have dropped the loaded keys.
    EXPECT_EQ(keys.find(QStringLiteral("ab")), std::nullopt);
}

// Damaged copies of real files: a cut file and one with a flipped bit in a
// data page of "Order Details". A table read short is named with both counts,
// in the question and the summary, and its records come in only when the user
// agrees; a table the user declines is not made at all.
TEST(ImportAccess, TablesReadShortAreReportedAndKeptOnlyWhenWanted) {
    const QString folder = test::sharedTestData(QStringLiteral("testdata/mdb"));
    if (folder.isEmpty())
        GTEST_SKIP() << "the shared Access test files are absent";
    test::TempDir dir;
    // Reads a shared file into memory, lets harm change those bytes and writes them to the test's
    // own directory. The shared file is only read, so other tests still find it whole.
    const auto damaged = [&](const char* file, const std::function<void(QByteArray&)>& harm) {
        QFile f(folder + u'/' + QLatin1StringView(file));
        f.open(QIODevice::ReadOnly);
        QByteArray bytes = f.readAll();
        harm(bytes);
        return dir.write(QStringLiteral("damaged-%1").arg(QLatin1StringView(file)), bytes);
    };
    // The first file keeps its leading 74 percent, by whole-number arithmetic; in the second, xor
    // with 0x80 flips the top bit of a single byte. expected is the count the damaged table still
    // claims for itself, not the number of records that can be read.
    const struct {
        QString source;
        QString table;
        qint64 expected;
    } cases[] = {
        {damaged("jet4-zblog-chinese.mdb", [](QByteArray& b) { b.truncate(b.size() * 74 / 100); }),
         QStringLiteral("blog_Comment"), 24},
        {damaged("jet3-northwind.mdb", [](QByteArray& b) { b[970902] = char(b[970902] ^ 0x80); }),
         QStringLiteral("Order Details"), 2155},
    };
    for (const auto& c : cases) {
        // Each damaged file is imported twice, once declined and once kept.
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(c.table.toStdString() + (keep ? " kept" : " declined"));
            // The count and the answer make the file name unique (t24-0.mdb, t24-1.mdb and so on),
            // so that no run finds a table made by an earlier one.
            const QString targetPath = test::makeDatabase(
                dir.file(QStringLiteral("t%1-%2.mdb").arg(c.expected).arg(int(keep))));
            auto target = engine::Workspace().openDatabase(targetPath);
            test::ScriptedPrompt prompt;
            ScriptedImport handler;
            handler.keepAll = keep;
            const ImportReport report = importDatabase(*target, c.source, prompt, handler);
            const ImportedTable t = of(report, c.table);
            EXPECT_TRUE(t.read.isShort());
            EXPECT_EQ(t.read.expected, c.expected);
            // How many records survive is left open; the test asks only that they are fewer than
            // the table claims.
            EXPECT_LT(t.read.read, c.expected);
            // Built once because the question and the summary must carry the same wording with the
            // same two numbers.
            const QString both =
                QStringLiteral("只读出 %1 条记录，表中记有 %2 条").arg(t.read.read).arg(c.expected);
            EXPECT_TRUE(handler.keepQuestions.join(u'\n').contains(both))
                << handler.keepQuestions.join(u'\n').toStdString();
            const QString summary = importSummary(report);
            EXPECT_TRUE(summary.contains(QStringLiteral("数据表 %1 已损坏：").arg(c.table) + both))
                << summary.toStdString();
            // Damage counts as trouble even when the user chose to keep what could be read.
            EXPECT_TRUE(report.anyTrouble());
            if (keep) {
                EXPECT_EQ(t.decision, ImportDecision::Create);
                // The report's number must match what is in the table; the check after it rules
                // out that both are 0.
                EXPECT_EQ(rows(*target, c.table).size(), t.inserted);
                EXPECT_GT(t.inserted, 0);
            } else {
                EXPECT_EQ(t.decision, ImportDecision::Skip);
                // The table must be missing altogether, not present without records.
                EXPECT_EQ(findTable(*target, c.table), std::nullopt);
            }
        }
    }
}

// A linked table whose file is not beside the source is named with that file.
TEST(ImportAccess, LinkedTablesWithoutTheirFileAreNamed) {
    const QString folder = test::sharedTestData(QStringLiteral("testdata/mdb"));
    if (folder.isEmpty())
        GTEST_SKIP() << "the shared Access test files are absent";
    test::TempDir dir;
    const QString source = dir.file(QStringLiteral("alone.mdb"));
    // Only the file with the link is copied, into an otherwise empty directory, so the file it
    // points to cannot be found beside it.
    QFile::copy(folder + QStringLiteral("/jet4-linked.mdb"), source);
    auto target =
        engine::Workspace().openDatabase(test::makeDatabase(dir.file(QStringLiteral("t.mdb"))));
    test::ScriptedPrompt prompt;
    ScriptedImport handler;
    const ImportReport report = importDatabase(*target, source, prompt, handler);
    const ImportedTable t = of(report, QStringLiteral("Table1"));
    EXPECT_EQ(t.decision, ImportDecision::Skip);
    // The problem quotes the path as the link stores it, a Windows path even when the test runs
    // elsewhere.
    EXPECT_TRUE(t.problem.contains(u"C:\\db\\linkee1.mdb")) << t.problem.toStdString();
    const QString summary = importSummary(report);
    // The summary has to name both the table and its file, so that the user knows which file to
    // supply.
    EXPECT_TRUE(summary.contains(u"Table1") && summary.contains(u"linkee1.mdb"))
        << summary.toStdString();
}

// Every table of every real Access file comes in whole: the record count
// mdb-count gives and the values the Access backend reads.
TEST(ImportAccess, EveryTableOfEveryFile) {
    const QString folder = test::sharedTestData(QStringLiteral("testdata/mdb"));
    if (folder.isEmpty())
        GTEST_SKIP() << "the shared Access test files are absent";
    for (const QString& file :
         QDir(folder).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(file.toStdString());
        test::TempDir dir;
        // A new, empty target for each file, so equal table names in different files cannot meet.
        const QString targetPath = test::makeDatabase(dir.file(QStringLiteral("t.mdb")));
        auto target = engine::Workspace().openDatabase(targetPath);
        test::ScriptedPrompt prompt;
        ScriptedImport handler;
        const QString sourcePath = folder + u'/' + file;
        const ImportReport report = importDatabase(*target, sourcePath, prompt, handler);
        // Opened a second time, apart from the import, to read the values the target is compared
        // with.
        auto source = engine::Workspace().openDatabase(sourcePath);
        for (const ImportedTable& t : report.tables) {
            // A skipped table has no counterpart in the target to compare with.
            if (t.decision == ImportDecision::Skip)
                continue;
            SCOPED_TRACE(t.source.toStdString());
            QProcess count;
            count.start(QStringLiteral("mdb-count"), {sourcePath, t.source});
            count.waitForFinished();
            // The tool prints the record count as text; the line end is trimmed before it is
            // converted.
            const qint64 expected = count.readAllStandardOutput().trimmed().toLongLong();
            if (count.exitCode() == 0) { // a linked table has no count of its own
                EXPECT_EQ(t.inserted, expected);
            }
            auto from = source->openRecordset(t.source);
            auto to = target->openRecordset(t.target);
            const QList<engine::FieldDef> fields = from->fields();
            // Both recordsets advance together, so the comparison also requires the records to
            // keep their source order.
            for (; !from->eof(); from->moveNext(), to->moveNext()) {
                // Stops the test if the target runs out first, before a field is read past its
                // end.
                ASSERT_FALSE(to->eof());
                for (int f = 0; f < fields.size(); ++f) {
                    QString want = from->text(f);
                    if (fields[f].type == Date)
                        want = want.left(10);
                    EXPECT_EQ(to->text(f), want) << fields[f].name.toStdString();
                }
            }
            // The loop ends with the source; this catches additional records in the target.
            EXPECT_TRUE(to->eof());
        }
    }
}

} // namespace
} // namespace morvane
