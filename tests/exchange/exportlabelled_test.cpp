#include "common/workthread.h"
#include "db/fieldattributes.h"
#include "engine/engine.h"
#include "exchange/exportdestination.h"
#include "exchange/exportlabelled.h"
#include "records/browser.h"
#include "support/exportoutcome.h"
#include "support/qtprint.h"
#include "support/refusingdatabase.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace morvane;
using engine::Value;

namespace {

TEST(LabelledNames, ValidAndUniqueForEachTarget) {
    const QString longName = QString(70, u'名');
    struct Case {
        QStringList fields;
        QStringList spss;
        QStringList stata;
    } cases[] = {
        {{u"姓名"_qs, u"ID"_qs}, {u"姓名"_qs, u"ID"_qs}, {u"姓名"_qs, u"ID"_qs}},
        // Differing only in characters the targets refuse: distinct names.
        {{u"a b"_qs, u"a-b"_qs, u"a_b"_qs},
         {u"a_b"_qs, u"a_b_2"_qs, u"a_b_3"_qs},
         {u"a_b"_qs, u"a_b_2"_qs, u"a_b_3"_qs}},
        {{u"体重(kg)"_qs, u"1x"_qs, u"_y"_qs},
         {u"体重_kg_"_qs, u"v1x"_qs, u"v_y"_qs},
         {u"体重_kg_"_qs, u"v1x"_qs, u"v_y"_qs}},
        // Names that begin alike stay whole and apart.
        {{u"住院天数"_qs, u"住院费用"_qs},
         {u"住院天数"_qs, u"住院费用"_qs},
         {u"住院天数"_qs, u"住院费用"_qs}},
        {{u"ALL"_qs, u"with"_qs, u"int"_qs, u"str10"_qs},
         {u"v_ALL"_qs, u"v_with"_qs, u"int"_qs, u"str10"_qs},
         {u"ALL"_qs, u"v_with"_qs, u"v_int"_qs, u"v_str10"_qs}},
        {{u"Age"_qs, u"age"_qs}, {u"Age"_qs, u"age_2"_qs}, {u"Age"_qs, u"age_2"_qs}},
        // SPSS: 64 bytes hold 21 Chinese characters; Stata takes 32 characters.
        {{longName, longName},
         {longName.left(21), longName.left(20) + u"_2"_qs},
         {longName.left(32), longName.left(30) + u"_2"_qs}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(labelledVariableNames(c.fields, LabelledFormat::Spss), c.spss)
            << c.fields.join(u' ').toStdString();
        EXPECT_EQ(labelledVariableNames(c.fields, LabelledFormat::Stata), c.stata)
            << c.fields.join(u' ').toStdString();
    }
}

// A table with every field type, a dictionary field, Chinese descriptions and
// empty cells, read back by independent readers.
class LabelledExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        const QString path = dir.file(u"study.mdb"_qs);
        test::makeDatabase(
            path,
            {{u"诊断表"_qs,
              {{u"code"_qs, Long, 4}, {u"text"_qs, Text, 20}},
              {{qint64(1), u"高血压"_qs}, {qint64(2), u"糖尿病"_qs}, {qint64(3), u"正常"_qs}}},
             {u"病人"_qs,
              {{u"ID"_qs, Text, 10},
               {u"姓名"_qs, Text, 20},
               {u"吸烟"_qs, Boolean, 1},
               {u"b"_qs, Byte, 1},
               {u"年龄"_qs, Integer, 2},
               {u"l"_qs, Long, 4},
               {u"费用"_qs, Currency, 8},
               {u"身高"_qs, Single, 4},
               {u"体重"_qs, Double, 8},
               {u"就诊"_qs, Date, 8},
               {u"来院"_qs, Date, 8},
               {u"诊断"_qs, Text, 20},
               {u"备注"_qs, Memo, 0},
               {u"片"_qs, Text, 40},
               {u"a b"_qs, Text, 5},
               {u"a-b"_qs, Text, 5}},
              {{u"P1"_qs, u"张三"_qs, qint64(-1), qint64(7), qint64(40), qint64(-123456),
                u"12.3456"_qs, 1.5, 60.25, u"2020-01-02"_qs, u"2020-01-02 10:30:00"_qs,
                u"高血压"_qs, u"复查 \"8\" 周"_qs, u"2"_qs, u"x"_qs, u"y"_qs},
               {u"P2"_qs, u"李四"_qs, qint64(0), Value(), Value(), Value(), Value(), Value(),
                Value(), Value(), Value(), u"糖尿病"_qs, Value(), Value(), Value(), Value()},
               {u"P3"_qs, u"王五"_qs, qint64(0), qint64(0), qint64(0), qint64(0), u"0"_qs, 0.0, 0.0,
                u"1999-12-31"_qs, u"2000-02-29"_qs, Value(), u"中文"_qs, u"1"_qs, Value(),
                Value()}}}});
        auto attribute = [&](const QString& field, const QString& description,
                             const QString& dictionary = {}, const QString& flag = {}) {
            FieldInfo f;
            f.name = field;
            f.description = description;
            f.dictionary = dictionary;
            f.fileFlag = flag;
            ASSERT_TRUE(writeFieldAttribute(path, u"病人"_qs, f));
        };
        attribute(u"姓名"_qs, u"病人姓名"_qs);
        attribute(u"体重"_qs, u"体重(kg)"_qs);
        attribute(u"诊断"_qs, u"诊断结果"_qs, u"诊断表"_qs);
        // A dictionary the values do not all come from: the field stays a string.
        attribute(u"备注"_qs, QString(), u"诊断表"_qs);
        attribute(u"片"_qs, u"超声图片"_qs, QString(), u"文件"_qs);
        db = engine::Workspace().openDatabase(path);
        browser = std::make_unique<RecordBrowser>(db.get());
        ASSERT_TRUE(browser->openTable(db->tableDefPosition(u"病人"_qs), prompt).ok());
        browser->showAllRecords();
    }

    static QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAll());
    }

    test::TempDir dir;
    std::unique_ptr<engine::Database> db;
    std::unique_ptr<RecordBrowser> browser;
    test::ScriptedPrompt prompt;
};

TEST_F(LabelledExportTest, ColumnsBecomeVariablesByTheirFieldsAndCells) {
    const QList<LabelledVariable> vars = planLabelledVariables(*browser, LabelledFormat::Spss);
    ASSERT_EQ(vars.size(), 16);
    using K = VariableKind;
    const K kinds[] = {K::Text,   K::Text,      K::YesNo,  K::Number, K::Number,   K::Number,
                       K::Number, K::Number,    K::Number, K::Date,   K::DateTime, K::Coded,
                       K::Text,   K::FileCount, K::Text,   K::Text};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(vars[i].kind, kinds[i]) << vars[i].name.toStdString();
    EXPECT_EQ(vars[6].decimals, 4);
    EXPECT_EQ(vars[5].digits, 7);
    EXPECT_EQ(vars[1].width, 6); // two Chinese characters in UTF-8
    EXPECT_EQ(vars[14].label, u"a b"_qs);
    EXPECT_EQ(vars[15].name, u"a_b_2"_qs);
    EXPECT_EQ(vars[15].label, u"a-b"_qs);
    EXPECT_EQ(vars[1].label, u"病人姓名"_qs);

    // Hidden columns are left out, as in the text export.
    browser->grid.setColWidth(2, 0);
    EXPECT_EQ(planLabelledVariables(*browser, LabelledFormat::Spss).size(), 15);
}

// A dictionary table that cannot be read would turn a coded field into plain
// text: the export refuses instead, naming the field and the table.
TEST_F(LabelledExportTest, UnreadableDictionaryRefusesNamingFieldAndTable) {
    test::Refusing refusing(*db);
    refusing.refusedTables = {u"诊断表"_qs};
    RecordBrowser onRefusing(&refusing);
    ASSERT_TRUE(onRefusing.openTable(refusing.tableDefPosition(u"病人"_qs), prompt).ok());
    onRefusing.showAllRecords();
    const QString sav = dir.file(u"refused.sav"_qs);
    EXPECT_EQ(outcome(exportGridLabelled(onRefusing, LabelledFormat::Spss, sav)),
              cannotWriteFile(sav, u"字段 诊断 的字典表 诊断表 不能读出：磁盘 I/O 错误"_qs));
    EXPECT_FALSE(QFile::exists(sav));
}

TEST_F(LabelledExportTest, SavReadBackByPspp) {
    const QString pspp = QStandardPaths::findExecutable(u"pspp"_qs);
    const QString convert = QStandardPaths::findExecutable(u"pspp-convert"_qs);
    if (pspp.isEmpty() || convert.isEmpty())
        GTEST_SKIP() << "pspp is not installed (scripts/setup installs it)";
    const QString sav = dir.file(u"out.sav"_qs);
    ASSERT_EQ(outcome(exportGridLabelled(*browser, LabelledFormat::Spss, sav)), "written");

    const QString csv = dir.file(u"out.csv"_qs);
    run(convert, {sav, csv});
    QStringList lines = QString::fromUtf8(dir.read(u"out.csv"_qs)).split(u'\n');
    ASSERT_GE(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0],
              u"ID,姓名,吸烟,b,年龄,l,费用,身高,体重,就诊,来院,诊断,备注,片,a_b,a_b_2"_qs);
    // Numbers, dates and codes as values; empty number and date cells missing, never 0.
    EXPECT_EQ(lines[1], u"P1,张三,1,7,40,-123456,12.3456,1.5,60.25,01/02/2020,"
                        "01/02/2020 10:30:00,1,\"复查 \"\"8\"\" 周\",2,x,y"_qs);
    // pspp writes a missing number as a blank.
    EXPECT_EQ(lines[2], u"P2,李四,0, , , , , , , , ,2,, ,,"_qs);
    EXPECT_EQ(lines[3], u"P3,王五,0,0,0,0,0,0,0,12/31/1999,02/29/2000 00:00:00, ,中文,1,,"_qs);

    dir.write(u"dict.sps"_qs,
              QStringLiteral("GET FILE='%1'.\nDISPLAY DICTIONARY.\n").arg(sav).toUtf8());
    const QString dictionary = run(pspp, {dir.file(u"dict.sps"_qs), u"-O"_qs, u"format=txt"_qs,
                                          u"-O"_qs, u"width=200"_qs, u"-o"_qs, u"-"_qs});
    for (const QString& shown :
         {u"病人姓名"_qs, u"诊断结果"_qs, u"超声图片"_qs, u"DATE11"_qs, u"DATETIME20"_qs,
          u"高血压"_qs, u"糖尿病"_qs, u"正常"_qs, u"True"_qs, u"False"_qs, u"F7.4"_qs})
        EXPECT_TRUE(dictionary.contains(shown)) << shown.toStdString();
    EXPECT_FALSE(dictionary.contains(u"warning"_qs)) << dictionary.toStdString();
}

TEST_F(LabelledExportTest, DtaReadBackByReadStat) {
    const QString readstat = QStandardPaths::findExecutable(u"readstat"_qs);
    if (readstat.isEmpty())
        GTEST_SKIP() << "readstat is not installed (scripts/setup installs it)";
    const QString dta = dir.file(u"out.dta"_qs);
    ASSERT_EQ(outcome(exportGridLabelled(*browser, LabelledFormat::Stata, dta)), "written");
    const QStringList lines = run(readstat, {dta, u"-"_qs}).split(u'\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], u"\"ID\",\"姓名\",\"吸烟\",\"b\",\"年龄\",\"l\",\"费用\",\"身高\",\"体重\","
                        "\"就诊\",\"来院\",\"诊断\",\"备注\",\"片\",\"a_b\",\"a_b_2\""_qs);
    // Dates count days, date-times milliseconds, from 1960-01-01.
    EXPECT_EQ(lines[1],
              u"\"P1\",\"张三\",1,7.000000,40.000000,-123456.000000,12.345600,1.500000,"
              "60.250000,21916.000000,1893580200000.000000,1,\"复查 \"\"8\"\" 周\",2.000000,"
              "\"x\",\"y\""_qs);
    EXPECT_EQ(lines[2], u"\"P2\",\"李四\",0,,,,,,,,,2,\"\",,\"\",\"\""_qs);
    EXPECT_EQ(lines[3], u"\"P3\",\"王五\",0,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
                        "14609.000000,1267401600000.000000,,\"中文\",1.000000,\"\",\"\""_qs);
    const QString metadata = run(readstat, {dta});
    EXPECT_TRUE(metadata.contains(u"Format version: 118"_qs)) << metadata.toStdString();
}

} // namespace

// A large grid is looked at in two halves; what either half shows counts.
TEST(LabelledPlan, LargeGridCountsEveryRow) {
    test::TempDir dir;
    auto db = engine::Workspace().createDatabase(dir.file(u"big.mdb"_qs));
    RecordBrowser browser(db.get());
    browser.fields = {FieldInfo{u"n"_qs, engine::Double, 8, {}, {}, {}},
                      FieldInfo{u"d"_qs, engine::Date, 8, {}, {}, {}},
                      FieldInfo{u"t"_qs, engine::Text, 50, {}, {}, {}}};
    Grid& g = browser.grid;
    g.setCols(4);
    const int rows = 200001;
    g.reserveRows(rows);
    for (int r = 1; r < rows; ++r) {
        const bool last = r == rows - 1;
        g.appendTextRow({"1", last ? "-12345.678" : "1.5",
                         last ? "2020-01-02 10:30:00" : "2020-01-02",
                         last ? "a longer text" : "x"});
    }
    // The last row lies in the half a second thread scans, or, with no
    // thread to be had, the half scanned after the first: it counts either way.
    for (const bool threads : {true, false}) {
        SCOPED_TRACE(threads ? "two threads" : "one thread");
        Worker::allowThreads(threads);
        const QList<LabelledVariable> vars = planLabelledVariables(browser, LabelledFormat::Spss);
        Worker::allowThreads(true);
        ASSERT_EQ(vars.size(), 3);
        EXPECT_EQ(vars[0].kind, VariableKind::Number);
        EXPECT_EQ(vars[0].digits, 6);
        EXPECT_EQ(vars[0].decimals, 3);
        EXPECT_EQ(vars[1].kind, VariableKind::DateTime);
        EXPECT_EQ(vars[2].width, 13);
    }
}

// A grid large enough to be written in several runs by two threads, with
// texts longer than a segment of 255 bytes and texts with blank stretches.
class LargeLabelledExportTest : public ::testing::Test {
protected:
    static constexpr int rows = 40000;

    void SetUp() override {
        for (int i = 0; i < 600; ++i)
            longText += i >= 300 && i < 310 ? ' ' : char('a' + i % 26);
        db = engine::Workspace().createDatabase(dir.file(u"big.mdb"_qs));
        browser = std::make_unique<RecordBrowser>(db.get());
        browser->fields = {FieldInfo{u"n"_qs, engine::Double, 8, {}, {}, {}},
                           FieldInfo{u"t"_qs, engine::Memo, 0, {}, {}, {}}};
        Grid& g = browser->grid;
        g.setCols(3);
        g.setRows(1);
        g.setCell(0, 1, "n");
        g.setCell(0, 2, "t");
        g.reserveRows(rows + 1);
        for (int r = 1; r <= rows; ++r)
            g.appendTextRow({std::to_string(r), number(r), text(r)});
    }

    static std::string number(int r) {
        return r == 7 ? "" : std::to_string(r) + (r % 2 ? ".25" : "");
    }
    std::string text(int r) const {
        if (r == 5)
            return "";
        if (r == 20000)
            return longText;
        if (r == 20001)
            return "ab" + std::string(16, ' ') + "cd";
        return "x" + std::to_string(r);
    }

    test::TempDir dir;
    std::string longText;
    std::unique_ptr<engine::Database> db;
    std::unique_ptr<RecordBrowser> browser;
};

// Every case comes back in order.
TEST_F(LargeLabelledExportTest, SavKeepsEveryCaseInOrder) {
    const QString convert = QStandardPaths::findExecutable(u"pspp-convert"_qs);
    if (convert.isEmpty())
        GTEST_SKIP() << "pspp is not installed (scripts/setup installs it)";
    // Written by two threads taking runs in turn, and by one alone: the same file.
    const QString sav = dir.file(u"big.sav"_qs);
    Worker::allowThreads(false);
    const QString alone = outcome(exportGridLabelled(*browser, LabelledFormat::Spss, sav));
    Worker::allowThreads(true);
    ASSERT_EQ(alone, "written");
    const QByteArray oneThread = dir.read(u"big.sav"_qs);
    ASSERT_EQ(outcome(exportGridLabelled(*browser, LabelledFormat::Spss, sav)), "written");
    // Apart from the header's time of writing.
    EXPECT_TRUE(dir.read(u"big.sav"_qs).mid(176) == oneThread.mid(176));

    // Both readers, each writing the cases as CSV.
    const QString csv = dir.file(u"big.csv"_qs);
    const QString readstat = QStandardPaths::findExecutable(u"readstat"_qs);
    for (const QString& reader : {convert, readstat}) {
        if (reader.isEmpty())
            continue;
        QFile::remove(csv);
        QProcess p;
        p.start(reader, {sav, csv});
        ASSERT_TRUE(p.waitForFinished(60000));
        QStringList lines = QString::fromUtf8(dir.read(u"big.csv"_qs)).split(u"\n"_qs);
        if (lines.last().isEmpty())
            lines.removeLast();
        ASSERT_EQ(lines.size(), rows + 1) << reader.toStdString();
        EXPECT_EQ(lines[0].remove(u'"'), u"n,t"_qs);
        // The first and last cases of each run, and the cases set apart above.
        for (int r : {1, 5, 7, 16384, 16385, 20000, 20001, 32768, 32769, rows}) {
            const QStringList cells = lines[r].remove(u'"').split(u',');
            ASSERT_EQ(cells.size(), 2) << reader.toStdString() << " " << r;
            if (r == 7)
                EXPECT_EQ(cells[0].trimmed(), QString()) << "missing, never 0";
            else
                EXPECT_EQ(cells[0].toDouble(), std::stod(number(r))) << r;
            EXPECT_EQ(cells[1].toStdString(), text(r)) << reader.toStdString() << " " << r;
        }
    }
}

// A disk that refuses the cases halfway: the export says so, and the file
// that was there stays as it was.
TEST_F(LargeLabelledExportTest, RefusedWriteLeavesTheOldFile) {
    const QString sav = dir.write(u"big.sav"_qs, "old");
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Files of this process may not grow beyond 64 KiB for a while; the
    // system then refuses the write instead of ending the process.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = exportGridLabelled(*browser, LabelledFormat::Spss, sav);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(result.ok());
    // The reason is the system's: the file grew too large.
    EXPECT_EQ(result.error(), u"不能写入文件 %1：%2"_qs.arg(sav, systemErrorText(EFBIG)));
    EXPECT_EQ(dir.read(u"big.sav"_qs), "old");
    // Nothing half-written left
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
}
