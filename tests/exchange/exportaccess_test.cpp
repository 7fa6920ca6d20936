/*
 * Exports the table a record browser shows into a new database and checks what arrives there. The
 * fixture builds a source database of ten patients, writes attributes for two fields, then opens
 * the database and a browser on it. The tests change the grid, the attributes or the files beside
 * the source, call exportToAccess and compare the count it returns, where -1 stands for no export.
 * Where content matters, the target is opened again through the same engine and browser, so
 * exported and shown values are compared as the same kind of grid text.
 */
#include "common/gbk.h"
#include "db/fieldattributes.h"
#include "engine/engine.h"
#include "exchange/exportaccess.h"
#include "records/browser.h"
#include "support/gridtexts.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace morvane;
using engine::Value;

namespace {

// Also the end of the names of the folders with linked files, such as study_病人 beside study.mdb.
const QString Table = QStringLiteral("病人");

class AccessExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        test::TableSpec visits{Table,
                               {{QStringLiteral("ID"), Text, 10},
                                {QStringLiteral("姓名"), Text, 20},
                                {QStringLiteral("体重"), Double, 8},
                                {QStringLiteral("就诊"), Date, 8},
                                {QStringLiteral("吸烟"), Boolean, 1},
                                {QStringLiteral("费用"), Currency, 8}},
                               {}};
        // For i = 1 the record is P01, 张"1", 61.5, 2020-01-01, -1 and 12.34. The double quotes in
        // the name must come through the export unchanged, and odd records hold -1 for True, even
        // ones 0.
        for (int i = 1; i <= 10; ++i)
            visits.records << QList<Value>{
                QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("张\"%1\"").arg(i),
                60.5 + i,
                QStringLiteral("2020-01-%1").arg(i, 2, 10, QLatin1Char('0')),
                qint64(i % 2 ? -1 : 0),
                QStringLiteral("12.34")};
        source = test::makeDatabase(dir.file(QStringLiteral("study.mdb")), {visits});
        FieldInfo id{QStringLiteral("ID"), engine::Text, 10, QStringLiteral("病人编号"), {}, {}};
        FieldInfo name{QStringLiteral("姓名"), engine::Text, 20,
                       QStringLiteral("姓名"), {},           QStringLiteral("姓名表")};
        // The attributes are written by the path of the database, before the browser opens the
        // table and takes its fields.
        ASSERT_TRUE(writeFieldAttribute(source, Table, id));
        ASSERT_TRUE(writeFieldAttribute(source, Table, name));
        db = engine::Workspace().openDatabase(source);
        browser = open(*db);
    }

    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value. The browser gets a plain pointer, so the database must outlive it.
    std::unique_ptr<RecordBrowser> open(engine::Database& database) {
        auto b = std::make_unique<RecordBrowser>(&database);
        EXPECT_TRUE(b->openTable(database.tableDefPosition(Table), prompt).ok());
        b->showAllRecords();
        return b;
    }

    // Members are destroyed in reverse order: the browser goes before the database it points to,
    // and both before the folder that holds the file.
    test::TempDir dir;
    QString source;
    std::unique_ptr<engine::Database> db;
    std::unique_ptr<RecordBrowser> browser;
    test::ScriptedPrompt prompt;
};

TEST_F(AccessExportTest, NewDatabaseHoldsTheShownRowsWithEveryFieldAndItsAttributes) {
    // The loop runs from the last row up, so a removal never shifts a row still to be checked. Of
    // rows 1 to 10, seven go and three stay; row 0 holds the headings.
    Grid& g = browser->grid;
    // A query left rows 3, 6 and 9; a hidden column is exported all the same.
    for (int r = g.rows() - 1; r >= 1; --r)
        if (r % 3 != 0)
            g.removeItem(r);
    // Width 0 hides column 2, the 姓名 field. The column comparison below still covers it.
    g.setColWidth(2, 0);
    const QString target = dir.file(QStringLiteral("out.mdb"));
    EXPECT_EQ(exportToAccess(*browser, target, prompt, AccessExportKind::ProgramDatabase), 3);
    EXPECT_EQ(prompt.texts().last(), QStringLiteral("导出记录数目为 3 条。"));
    EXPECT_EQ(prompt.shown.last().title, titles::Notice);

    auto exported = engine::Workspace().openDatabase(target);
    const engine::TableDef def = exported->tableDef(Table);
    ASSERT_EQ(def.fields.size(), 6);
    EXPECT_EQ(def.fields[3].type, engine::Date);
    ASSERT_EQ(def.indexes.size(), 1);
    EXPECT_EQ(def.indexes[0].name, QStringLiteral("PrimaryKey"));
    EXPECT_TRUE(def.indexes[0].primary && def.indexes[0].unique);
    // The copy is read through a browser of its own, which also brings back the field attributes
    // checked below.
    auto again = open(*exported);
    ASSERT_EQ(again->grid.rows(), g.rows());
    for (int c = 1; c < g.cols(); ++c)
        EXPECT_EQ(test::columnTexts(again->grid, c, 0), test::columnTexts(g, c, 0)) << c;
    EXPECT_EQ(again->fields[0].description, QStringLiteral("病人编号"));
    EXPECT_EQ(again->fields[1].dictionary, QStringLiteral("姓名表"));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("out.ini"))));
}

TEST_F(AccessExportTest, CellValuesArriveByTheFieldTypes) {
    // Rows of texts alone, tied to no stored record: each text is read by
    // its field's type.
    Grid& g = browser->grid;
    // Cutting the grid to its heading row first drops the rows tied to records. Going straight
    // from 11 rows to 5 would keep rows 1 to 4 with their records.
    g.setRows(1);
    g.setRows(5);
    struct Case {
        const char* what;
        QStringList cells;
        bool arrives;
    } cases[] = {
        {"a date with a time of day",
         {u"T1"_qs, u"a"_qs, u"1"_qs, u"2021-02-03 10:30:00"_qs, u"True"_qs, u"1"_qs},
         true},
        {"empty number and date cells", {u"T2"_qs, u""_qs, u""_qs, u""_qs, u""_qs, u""_qs}, true},
        {"a duplicate key", {u"T1"_qs, u"b"_qs, u"2"_qs, u""_qs, u"False"_qs, u"2"_qs}, false},
        {"a number field with a word",
         {u"T4"_qs, u"c"_qs, u"heavy"_qs, u""_qs, u"False"_qs, u"2"_qs},
         false},
    };
    // Cases and cells count from 0, while grid row 0 and column 0 are not data, hence the + 1 on
    // both.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 6; ++c)
            g.setTextMatrix(i + 1, c + 1, cases[i].cells[c]);
    const QString target = dir.file(QStringLiteral("types.mdb"));
    // A record that can't be stored is left out and the rest go on: the second T1 and the word
    // "heavy" in 体重 cost one record each, so 2 of 4 arrive.
    EXPECT_EQ(exportToAccess(*browser, target, prompt, AccessExportKind::ProgramDatabase), 2);
    auto exported = engine::Workspace().openDatabase(target);
    auto again = open(*exported);
    ASSERT_EQ(again->grid.rows(), 3);
    // The time 10:30:00 is dropped; the export keeps a date's day.
    EXPECT_EQ(again->grid.textMatrix(1, 4), QStringLiteral("2021-02-03"));
    EXPECT_EQ(again->grid.textMatrix(1, 5), QStringLiteral("True"));
    EXPECT_EQ(again->grid.textMatrix(2, 1), QStringLiteral("T2"));
    // Empty texts in the number, date, Boolean and currency columns must stay blank, not turn into
    // 0 or False.
    for (int c = 3; c <= 6; ++c)
        EXPECT_EQ(again->grid.textMatrix(2, c), QString()) << c;
}

TEST_F(AccessExportTest, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    const QString target = dir.write(QStringLiteral("old.mdb"), "not to be lost");
    prompt.answers = {false};
    EXPECT_EQ(exportToAccess(*browser, target, prompt, AccessExportKind::ProgramDatabase), -1);
    // The question is the one message: after a refusal no notice follows, and the old file keeps
    // its bytes.
    EXPECT_EQ(prompt.shown.size(), 1);
    EXPECT_EQ(prompt.texts()[0], QStringLiteral("数据库已经存在，要覆盖吗？"));
    EXPECT_EQ(dir.read(QStringLiteral("old.mdb")), QByteArray("not to be lost"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("old.ini"))));

    prompt.answers = {true};
    EXPECT_EQ(exportToAccess(*browser, target, prompt, AccessExportKind::ProgramDatabase), 10);

    // The open database itself is never the target.
    prompt.shown.clear();
    // An agreement is ready, so the refusal below can't come from the user's answer.
    prompt.answers = {true};
    const QByteArray before = dir.read(QStringLiteral("study.mdb"));
    EXPECT_EQ(exportToAccess(*browser, source, prompt, AccessExportKind::ProgramDatabase), -1);
    EXPECT_EQ(dir.read(QStringLiteral("study.mdb")), before);
    ASSERT_EQ(prompt.shown.size(), 1);
    // A plain message, not a question: the user gets no choice to overwrite the open database.
    EXPECT_FALSE(prompt.shown[0].question);

    // Nothing at all without record rows.
    prompt.shown.clear();
    // Leaves the heading row alone. The export then ends with -1, without a message and without a
    // file.
    browser->grid.setRows(1);
    EXPECT_EQ(exportToAccess(*browser, dir.file(QStringLiteral("none.mdb")), prompt,
                             AccessExportKind::ProgramDatabase),
              -1);
    EXPECT_TRUE(prompt.shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("none.mdb"))));
}

TEST_F(AccessExportTest, LinkedDocumentsPicturesAndSeriesAreCopiedIgnoringCase) {
    // The folder is named after the database file and the table, so the copies for out.mdb are
    // looked for in out_病人.
    const QString from = dir.file(QStringLiteral("study_病人"));
    ASSERT_TRUE(QDir().mkpath(from));
    const QStringList copied = {QStringLiteral("P01_a.doc"), QStringLiteral("P01_b.JPG"),
                                QStringLiteral("P02_c.Jpeg"), QStringLiteral("P03_d.series")};
    const QStringList left = {QStringLiteral("P01_e.txt"), QStringLiteral("P02_f.dat")};
    // Each file holds its own name as its content, which lets the check at the end tell a true
    // copy from an empty or mixed-up file.
    for (const QString& name : copied + left)
        dir.write(QStringLiteral("study_病人/") + name, name.toUtf8());
    EXPECT_EQ(exportToAccess(*browser, dir.file(QStringLiteral("out.mdb")), prompt,
                             AccessExportKind::ProgramDatabase),
              10);
    QStringList expected = copied;
    expected.sort();
    // Lists the whole target folder, so a copied .txt or .dat file would fail the comparison as
    // well as a lost one.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("out_病人"))).entryList(QDir::Files, QDir::Name),
              expected);
    EXPECT_EQ(dir.read(QStringLiteral("out_病人/P01_b.JPG")), QByteArray("P01_b.JPG"));
}

} // namespace

namespace {

// A field's dictionary table goes with the table, records and key included;
// one the source lacks is passed over.
TEST_F(AccessExportTest, DictionaryTablesTheFieldsNameComeAlong) {
    using namespace engine;
    db->createTable(QStringLiteral("诊断表"),
                    {{QStringLiteral("代码"), Long, 4}, {QStringLiteral("诊断"), Text, 20}});
    db->createIndex(QStringLiteral("诊断表"),
                    {QStringLiteral("PrimaryKey"), QStringLiteral("代码"), true, true});
    db->insertRow(QStringLiteral("诊断表"), {qint64(1), QStringLiteral("高血压")});
    db->insertRow(QStringLiteral("诊断表"), {qint64(2), QStringLiteral("糖尿病")});
    // A dictionary with neither records nor a key must still arrive as a table.
    db->createTable(QStringLiteral("空表"), {{QStringLiteral("代码"), Long, 4}});
    // 体重 and ID now name tables that exist. 姓名 still names 姓名表 from SetUp, which is never created
    // here: that is the dictionary passed over.
    FieldInfo weight{QStringLiteral("体重"), Double, 8, QString(), {}, QStringLiteral("空表")};
    FieldInfo id{QStringLiteral("ID"), Text, 10, QString(), {}, QStringLiteral("诊断表")};
    ASSERT_TRUE(writeFieldAttribute(source, Table, weight));
    ASSERT_TRUE(writeFieldAttribute(source, Table, id));
    // A new browser is needed to take up the attributes just written; the one from SetUp was
    // opened before them.
    browser = open(*db);

    const QString target = dir.file(QStringLiteral("dict.mdb"));
    ASSERT_EQ(exportToAccess(*browser, target, prompt, AccessExportKind::ProgramDatabase), 10)
        << prompt.texts().join(u'\n').toStdString();
    auto exported = Workspace().openDatabase(target);
    EXPECT_GE(exported->tableDefPosition(QStringLiteral("空表")), 0);
    const TableDef dictionary = exported->tableDef(QStringLiteral("诊断表"));
    EXPECT_EQ(dictionary.recordCount, 2);
    ASSERT_EQ(dictionary.indexes.size(), 1);
    EXPECT_TRUE(dictionary.indexes[0].primary);
    auto rows = exported->openRecordset(QStringLiteral("诊断表"));
    rows->moveFirst();
    // Fields count from 0, so this is 诊断 of the first record, the one with 代码 1.
    EXPECT_EQ(rows->text(1), QStringLiteral("高血压"));
    EXPECT_EQ(exported->tableDef(QStringLiteral("空表")).recordCount, 0);
}

} // namespace
