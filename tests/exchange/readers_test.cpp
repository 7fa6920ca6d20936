// Every export read back by the kind of program it is written for, each
// value compared with what the grid shows or the table stores: texts that
// GBK lacks (𠀀, é, €), quotes and commas, markup, line ends, a text of 3,000
// bytes, Chinese field names that begin alike.
#include "engine/engine.h"
#include "exchange/exportaccess.h"
#include "exchange/exportgrid.h"
#include "exchange/exportlabelled.h"
#include "records/browser.h"
#include "support/exportoutcome.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace morvane;
using engine::Value;

namespace {

// Inside SetUp the unqualified Long is this string despite the using-directive there, because
// lookup finds the unnamed namespace's name before engine's; the field type therefore has to be
// written engine::Long. At 3,000 bytes the text exceeds both the 255 bytes of one SPSS string
// segment and the 2,045 of a fixed-width Stata string.
const QString Long = QString(1000, u'长'); // 3,000 bytes in UTF-8

// Gives each test its own three-record table open in a browser, plus helpers that bring the grid
// and an outside reader's output into one text form, so that a whole export can be checked by one
// string comparison.
class ReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        const QString path = dir.file(QStringLiteral("study.mdb"));
        // Record 1 has quotes, a comma and fractions that binary cannot hold exactly; record 2 has
        // the long text, 16777216 (2 to the 24th) and 1e300; record 3 has markup, a CRLF and two
        // nulls. Yes is stored as -1, No as 0. The tests below rely on these values and on the
        // column order.
        test::makeDatabase(
            path, {{QStringLiteral("病人"),
                    {{QStringLiteral("ID"), engine::Long, 4},
                     {QStringLiteral("住院名称"), Text, 50},
                     {QStringLiteral("住院说明"), Memo, 0},
                     {QStringLiteral("住院天数"), Single, 4},
                     {QStringLiteral("住院费用"), Double, 8},
                     {QStringLiteral("吸烟"), Boolean, 1}},
                    {{qint64(1), QStringLiteral("中文"), QStringLiteral("said \"ok\", fine"), 0.15,
                      0.1 + 0.2, qint64(-1)},
                     {qint64(2), QStringLiteral("𠀀é€"), Long, 16777216.0, 1e300, qint64(0)},
                     {qint64(3), QStringLiteral("<b>&amp;</b>"), QStringLiteral("第一行\r\n第二行"),
                      Value(), Value(), qint64(0)}}}});
        // The Workspace is a temporary that ends with this statement; the database stays open
        // through db.
        db = engine::Workspace().openDatabase(path);
        browser = std::make_unique<RecordBrowser>(db.get());
        ASSERT_TRUE(browser->openTable(db->tableDefPosition(QStringLiteral("病人")), prompt).ok());
        browser->showAllRecords();
    }

    // The grid's texts of the text columns (names, then records), one line a
    // row, cells separated by tabs, line ends inside a cell as "\n".
    QString gridTexts(const QList<int>& columns) const {
        // Row 0 is the header, so the first line holds the field names. Fields start at column 1,
        // which makes {2, 3} the columns 住院名称 and 住院说明.
        QStringList lines;
        for (int r = 0; r < browser->grid.rows(); ++r) {
            QStringList cells;
            for (int c : columns)
                cells << browser->grid.textMatrix(r, c).replace(u"\r\n"_qs, u"\n"_qs);
            // Escaping after the cells are joined but before the rows are means that a real line
            // feed in the result can only separate two rows. CRLF was already reduced to LF above,
            // so no stray carriage return is left in front of the escape.
            lines << cells.join(u'\t').replace(u'\n', u"\\n"_qs);
        }
        return lines.join(u'\n');
    }

    // What a Python reader prints, in the same form.
    static QString python(const QString& script, const QStringList& args) {
        QProcess p;
        // With -c, Python puts the first element of args in sys.argv[1], where the scripts look
        // for their file.
        p.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral("-c"), script} + args);
        p.waitForFinished(120000);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // Standard error is appended so that a traceback or warning spoils the comparison and
        // shows up in the failure message. Trimming removes the line end of the last print, which
        // gridTexts does not produce.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + err;
    }
    static bool hasPython(const char* module) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import %1").arg(QLatin1String(module))});
        // A missing interpreter makes waitForFinished return false and a missing module gives a
        // nonzero exit code, so either one counts as absent.
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

    // Members are destroyed in reverse order: browser, built on db's raw pointer, goes before db,
    // and dir, which holds the database file, goes last.
    test::TempDir dir;
    std::unique_ptr<engine::Database> db;
    std::unique_ptr<RecordBrowser> browser;
    test::ScriptedPrompt prompt;
};

// Printing the rows a reader gave, as gridTexts does.
const QString PrintRows = u"def out(rows):\n"
                          "    for row in rows:\n"
                          "        print('\\t'.join(str(v).replace('\\r\\n', '\\n')"
                          ".replace('\\n', '\\\\n') for v in row))\n"_qs;

// Both files are compared with the grid in all six columns, header row included, so numbers count
// here as displayed text, not as stored values.
TEST_F(ReadersTest, TextAndPageReadByTheirReaders) {
    const QString txt = dir.file(QStringLiteral("o.txt"));
    const QString htm = dir.file(QStringLiteral("o.htm"));
    ASSERT_EQ(outcome(exportGridText(browser->grid, txt)), "written");
    // The parser below reads only td cells, so the header must use them too, and text outside
    // cells is ignored. It resolves character references, so <b>&amp;</b> comes back whole only if
    // its markup was escaped. Decoding is strict: a byte that is invalid in the declared charset
    // raises an error.
    ASSERT_EQ(outcome(exportGridHtml(browser->grid, htm, db->name(), QStringLiteral("病人"))),
              "written");
    const QString all = gridTexts({1, 2, 3, 4, 5, 6});

    // iconv takes the file as GB18030, then Python's csv reads it.
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("GB18030"),
                                          QStringLiteral("-t"), QStringLiteral("UTF-8"), txt});
    ASSERT_TRUE(iconv.waitForFinished(60000));
    // iconv exits nonzero at a sequence that is not valid GB18030, so a wrongly encoded file stops
    // the test here with iconv's own message.
    ASSERT_EQ(iconv.exitCode(), 0) << iconv.readAllStandardError().toStdString();
    dir.write(QStringLiteral("utf8.txt"), iconv.readAllStandardOutput());
    // newline='' passes line ends to csv untranslated, so the CRLF of record 3 must lie inside a
    // quoted field to stay in one cell.
    EXPECT_EQ(python(PrintRows +
                         u"import csv, sys\n"
                         "out(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"_qs,
                     {dir.file(QStringLiteral("utf8.txt"))}),
              all);

    // An HTML parser, with the code page the page declares.
    EXPECT_EQ(
        python(PrintRows +
                   u"import sys, re\n"
                   "from html.parser import HTMLParser\n"
                   "raw = open(sys.argv[1], 'rb').read()\n"
                   "page = raw.decode(re.search(rb'charset=\"([^\"]+)\"', raw).group(1).decode())\n"
                   "class P(HTMLParser):\n"
                   "    rows, cell = [], None\n"
                   "    def handle_starttag(self, tag, a):\n"
                   "        if tag == 'tr': self.rows.append([])\n"
                   "        if tag == 'td': self.cell = ''\n"
                   "    def handle_endtag(self, tag):\n"
                   "        if tag == 'td': self.rows[-1].append(self.cell); self.cell = None\n"
                   "    def handle_data(self, d):\n"
                   "        if self.cell is not None: self.cell += d\n"
                   "p = P(); p.feed(page); out(p.rows)\n"_qs,
               {htm}),
        all);
}

// openpyxl reads a number written without point or exponent as int, hence int:16777216 from a
// Single, and an empty cell as None, as expected for the nulls of record 3. The header row is
// skipped in the cell list and checked through B1 alone, which must be bold.
TEST_F(ReadersTest, WorkbookReadByOpenpyxl) {
    if (!hasPython("openpyxl"))
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/setup installs it)";
    const QString xlsx = dir.file(QStringLiteral("o.xlsx"));
    // Hex floats compare every bit. The Single 0.15 must arrive as the widened float
    // 0x1.3333340000000p-3, where the double 0.15 would be 0x1.3333333333333p-3; 0.1 + 0.2 must
    // keep the final 4 that sets it apart from 0.3.
    ASSERT_EQ(outcome(exportRecordsWorkbook(*browser, xlsx)), "written");
    // Texts as texts, numbers as the doubles stored, Yes/No as booleans.
    EXPECT_EQ(python(PrintRows + u"import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "out([[type(v).__name__ + ':' + (float.hex(v) if isinstance(v, "
                                 "float) else str(v)) for v in row] for row in "
                                 "ws.iter_rows(min_row=2, values_only=True)])\n"
                                 "print(ws['B1'].value, ws['B1'].font.b)\n"_qs,
                     {xlsx}),
              u"int:1\tstr:中文\tstr:said \"ok\", fine\tfloat:%1\tfloat:%2\tbool:True\n"
              "int:2\tstr:𠀀é€\tstr:%3\tint:16777216\tfloat:%4\tbool:False\n"
              "int:3\tstr:<b>&amp;</b>\tstr:第一行\\n第二行\tNoneType:None\tNoneType:None\tbool:"
              "False\n住院名称 True"_qs.arg(u"0x1.3333340000000p-3"_qs, u"0x1.3333333333334p-2"_qs,
                                            Long, u"0x1.7e43c8800759cp+996"_qs));
}

TEST_F(ReadersTest, LabelledFilesReadByPsppPandasAndReadStat) {
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("pspp-convert"));
    const QString readstat = QStandardPaths::findExecutable(QStringLiteral("readstat"));
    if (convert.isEmpty() || readstat.isEmpty() || !hasPython("pandas"))
        GTEST_SKIP() << "pspp, readstat or python3-pandas is missing (scripts/setup installs them)";
    const QString sav = dir.file(QStringLiteral("o.sav"));
    const QString dta = dir.file(QStringLiteral("o.dta"));
    ASSERT_EQ(outcome(exportGridLabelled(*browser, LabelledFormat::Spss, sav)), "written");
    ASSERT_EQ(outcome(exportGridLabelled(*browser, LabelledFormat::Stata, dta)), "written");
    // The header line is part of texts, so the readers below print the field names once joined by
    // commas and again as the first row of the two text columns.
    const QString texts = gridTexts({2, 3});

    // PSPP: names whole (no two become one), no warning, every text whole.
    QProcess p;
    // The .csv ending selects the output format. Each 住院 name takes 12 bytes in UTF-8, and a cut
    // to the 8 bytes of an SPSS short name would leave only 住院 whole in all four.
    p.start(convert, {sav, dir.file(QStringLiteral("sav.csv"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.readAllStandardError(), QByteArray());
    EXPECT_EQ(python(PrintRows + u"import csv, sys\n"
                                 "rows = list(csv.reader(open(sys.argv[1], newline='', "
                                 "encoding='utf-8')))\n"
                                 "print(','.join(rows[0]))\n"
                                 "out([r[1:3] for r in rows])\n"_qs,
                     {dir.file(QStringLiteral("sav.csv"))}),
              u"ID,住院名称,住院说明,住院天数,住院费用,吸烟\n"_qs + texts);
    // A Single's decimals show: 0.15 is not listed as 0.
    const QString pspp = QStandardPaths::findExecutable(QStringLiteral("pspp"));
    dir.write(QStringLiteral("list.sps"),
              QStringLiteral("GET FILE='%1'.\nLIST 住院天数.\n").arg(sav).toUtf8());
    // The same QProcess can be started again because the conversion has finished. PSPP lists to
    // standard output here and prints the value without a leading zero, hence the search for .15.
    p.start(pspp, {dir.file(QStringLiteral("list.sps")), QStringLiteral("-O"),
                   QStringLiteral("format=txt"), QStringLiteral("-o"), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString listed = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(listed.contains(QStringLiteral(".15"))) << listed.toStdString();

    // pandas reads the Stata file with its long strings and names.
    EXPECT_EQ(python(PrintRows + u"import sys, pandas\n"
                                 "d = pandas.read_stata(sys.argv[1])\n"
                                 "print(','.join(d.columns))\n"
                                 "out([d.columns[1:3]] + d.iloc[:, 1:3].values.tolist())\n"_qs,
                     {dta}),
              u"ID,住院名称,住院说明,住院天数,住院费用,吸烟\n"_qs + texts);
    // ReadStat's own reader takes both files.
    for (const QString& file : {sav, dta}) {
        QProcess r;
        r.start(readstat, {file, dir.file(QStringLiteral("rs.csv"))});
        ASSERT_TRUE(r.waitForFinished(60000));
        EXPECT_EQ(r.exitCode(), 0) << file.toStdString() << r.readAllStandardError().toStdString();
        // Finding the 3,000 bytes in one unbroken run shows that the pieces a format may split a
        // long string into were joined again.
        EXPECT_TRUE(dir.read(QStringLiteral("rs.csv")).contains(Long.toUtf8()))
            << file.toStdString();
    }
}

// The exported .mdb is opened directly by the sqlite3 program, so this checks the stored texts
// without the engine that wrote them.
TEST_F(ReadersTest, DatabaseExportReadBySqlite3) {
    const QString out = dir.file(QStringLiteral("out.mdb"));
    ASSERT_EQ(exportToAccess(*browser, out, prompt, AccessExportKind::ProgramDatabase), 3);
    QProcess p;
    // The query builds the form of gridTexts itself: tabs between columns, and CRLF replaced
    // before lone LF, since the other order would leave the CR behind. SQLite has no backslash
    // escapes, so '\n' there is two plain characters. ORDER BY is needed for a fixed row order.
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-separator"), QStringLiteral("\t"), out,
             QStringLiteral("SELECT replace(replace(\"住院名称\", char(13)||char(10), '\\n'), "
                            "char(10), '\\n'), replace(replace(\"住院说明\", "
                            "char(13)||char(10), '\\n'), char(10), '\\n') FROM \"病人\" ORDER BY "
                            "\"ID\"")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
              gridTexts({2, 3}).section(u'\n', 1));
}

} // namespace
