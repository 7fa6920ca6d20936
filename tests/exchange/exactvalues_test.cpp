// Edge values leave the program as they are stored: the labelled files, the
// database export and the workbook are read back by their own kind of reader
// and compared bit for bit.
#include "engine/engine.h"
#include "exchange/exportaccess.h"
#include "exchange/exportgrid.h"
#include "exchange/exportlabelled.h"
#include "records/browser.h"
#include "support/exportoutcome.h"
#include "support/qtprint.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"
#include "support/testdatabase.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <readstat.h>
#include <set>
#include <sqlite3.h>
#include <vector>

using namespace morvane;
using engine::Value;

namespace {

// Each record: ID, a Double, a Single, a Currency and a Date.
struct EdgeRecord {
    Value d, s, c, t;
};

const double Denormal = std::numeric_limits<double>::denorm_min();

const EdgeRecord Records[] = {
    {0.1 + 0.2, 0.1, u"922337203685477.5807"_qs, u"0100-01-01"_qs},
    {1e300, 16777216.0, u"-922337203685477.5807"_qs, u"9999-12-31"_qs},
    {DBL_MAX, 16777218.0, u"0.0001"_qs, u"9999-12-31 23:59:59"_qs},
    {-DBL_MAX, double(FLT_MAX), u"-1"_qs, u"2020-02-29 12:34:56"_qs},
    {Denormal, double(std::numeric_limits<float>::denorm_min()), Value(), Value()},
    {DBL_MIN - Denormal, 16777217.0, Value(), Value()}, // the largest denormal; 16777217 rounds
    {16777217.0, Value(), Value(), u"1899-12-30"_qs},
    {Value(), Value(), Value(), Value()},
};
constexpr int RecordCount = int(std::size(Records));
// The rows that hold a value a target keeps as its missing value.
constexpr int DblMaxRow = 3, MinusDblMaxRow = 4;

// A double as Python's float.hex writes it.
std::string hexDouble(double v) {
    if (v == 0)
        return std::signbit(v) ? "-0x0.0p+0" : "0x0.0p+0";
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    std::string s = text;
    // C writes 0x1.8p+1 and denormals as 0x0.0000000000001p-1022, as Python does;
    // Python keeps all 13 hexadecimal digits of the fraction.
    const std::size_t dot = s.find('.');
    const std::size_t p = s.find('p');
    if (dot == std::string::npos)
        s.insert(p, ".0000000000000");
    else
        s.insert(p, std::string(13 - (p - dot - 1), '0'));
    return s;
}

// What a reader gave back: by record (its ID) and column, the double's bits
// or a text; missing values absent.
using ReadBack = std::map<std::pair<int, int>, std::uint64_t>;

class ExactValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace engine;
        QList<QList<Value>> records;
        for (int i = 0; i < RecordCount; ++i)
            records << QList<Value>{qint64(i + 1), Records[i].d, Records[i].s, Records[i].c,
                                    Records[i].t};
        const QString path = dir.file(u"edges.mdb"_qs);
        test::makeDatabase(path, {{u"edges"_qs,
                                   {{u"ID"_qs, Long, 4},
                                    {u"D"_qs, Double, 8},
                                    {u"S"_qs, Single, 4},
                                    {u"C"_qs, Currency, 8},
                                    {u"T"_qs, Date, 8}},
                                   records}});
        db = Workspace().openDatabase(path);
        browser = std::make_unique<RecordBrowser>(db.get());
        ASSERT_TRUE(browser->openTable(db->tableDefPosition(u"edges"_qs), prompt).ok());
        ASSERT_EQ(browser->showAllRecords(), RecordCount);
    }

    // The stored number of a record's column as a double, as the labelled
    // files hold it (dates in the target's own count).
    std::optional<double> expected(int id, int col, LabelledFormat format) const {
        const CellValue v = browser->document().cell(id - 1, col - 1);
        if (v.isNull())
            return std::nullopt;
        if (v.kind != CellValue::Kind::Date)
            return v.number();
        const double day = std::floor(double(v.integer) / SecondsPerDay);
        const double seconds = double(v.integer) - day * SecondsPerDay;
        if (format == LabelledFormat::Spss)
            return (day - double(QDate(1582, 10, 14).toJulianDay())) * 86400 + seconds;
        const double stataDay = day - double(QDate(1960, 1, 1).toJulianDay());
        return (stataDay * 86400 + seconds) * 1000; // the column has times of day
    }

    // Removes the grid row of a record.
    void dropRecord(int id) {
        for (int r = 1; r < browser->grid.rows(); ++r)
            if (browser->grid.rowRecord(r) == id - 1)
                browser->grid.removeItem(r);
    }

    void expectExact(const ReadBack& got, LabelledFormat format, int rows) {
        std::set<int> ids;
        for (const auto& [at, bits] : got)
            ids.insert(at.first);
        EXPECT_EQ(int(ids.size()), rows) << "every record arrives";
        for (int r = 1; r < browser->grid.rows(); ++r) {
            const int id = browser->grid.rowRecord(r) + 1;
            for (int col = 2; col <= 5; ++col) {
                const auto want = expected(id, col, format);
                const auto it = got.find({id, col});
                if (!want) {
                    EXPECT_TRUE(it == got.end()) << "record " << id << " column " << col;
                    continue;
                }
                ASSERT_TRUE(it != got.end()) << "record " << id << " column " << col;
                EXPECT_EQ(it->second, std::bit_cast<std::uint64_t>(*want))
                    << "record " << id << " column " << col << ": "
                    << std::bit_cast<double>(it->second) << " for " << *want;
            }
        }
    }

    test::TempDir dir;
    std::unique_ptr<engine::Database> db;
    std::unique_ptr<RecordBrowser> browser;
    test::ScriptedPrompt prompt;
};

// Reads every double of a labelled file through ReadStat, by the first
// variable (the ID) and the variable's position from 1 (its grid column).
ReadBack readLabelled(const QString& path, LabelledFormat format) {
    struct Context {
        ReadBack values;
        std::map<int, std::map<int, std::uint64_t>> rows;
    } context;
    readstat_parser_t* parser = readstat_parser_init();
    // The parser wants to be told where the file's metadata and variables go.
    readstat_set_metadata_handler(
        parser, [](readstat_metadata_t*, void*) -> int { return READSTAT_HANDLER_OK; });
    readstat_set_variable_handler(parser, [](int, readstat_variable_t*, const char*, void*) -> int {
        return READSTAT_HANDLER_OK;
    });
    readstat_set_value_handler(
        parser, [](int obs, readstat_variable_t* var, readstat_value_t value, void* ctx) -> int {
            auto* c = static_cast<Context*>(ctx);
            if (readstat_value_is_missing(value, var))
                return READSTAT_HANDLER_OK;
            c->rows[obs][readstat_variable_get_index(var) + 1] =
                std::bit_cast<std::uint64_t>(readstat_double_value(value));
            return READSTAT_HANDLER_OK;
        });
    const QByteArray file = path.toUtf8();
    const readstat_error_t status = format == LabelledFormat::Spss
                                        ? readstat_parse_sav(parser, file.constData(), &context)
                                        : readstat_parse_dta(parser, file.constData(), &context);
    readstat_parser_free(parser);
    EXPECT_EQ(status, READSTAT_OK) << readstat_error_message(status);
    for (const auto& [obs, row] : context.rows) {
        const int id = int(std::bit_cast<double>(row.at(1)));
        for (const auto& [col, bits] : row)
            context.values[{id, col}] = bits;
    }
    return context.values;
}

TEST_F(ExactValuesTest, LabelledFilesCarryTheStoredValues) {
    // The stored values themselves: what a target must give back.
    EXPECT_EQ(browser->document().cell(0, 1).real, 0.1 + 0.2);
    EXPECT_EQ(browser->document().cell(5, 2).real, 16777216.0);
    EXPECT_EQ(browser->document().cell(0, 3).integer, INT64_MAX);
    EXPECT_EQ(browser->grid.textMatrix(3, 2), u"1.79769313486232E+308"_qs);

    struct Case {
        LabelledFormat format;
        const char* file;
        std::vector<int> refusedRows; // values the target keeps as missing
        const char* refusal;          // what the message says of them
    } cases[] = {
        {LabelledFormat::Spss, "edges.sav", {DblMaxRow, MinusDblMaxRow}, "SPSS 文件中是缺失值"},
        {LabelledFormat::Stata, "edges.dta", {DblMaxRow}, "大于 Stata 文件能存的最大数"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(browser->showAllRecords(), RecordCount);
        const QString path = dir.file(QString::fromLatin1(c.file));
        const QString refused = outcome(exportGridLabelled(*browser, c.format, path));
        EXPECT_TRUE(refused.contains(u"字段 D "_qs)) << refused.toStdString();
        EXPECT_TRUE(refused.contains(QString::fromUtf8(c.refusal))) << refused.toStdString();
        EXPECT_FALSE(QFile::exists(path));

        for (const int id : c.refusedRows)
            dropRecord(id);
        ASSERT_EQ(outcome(exportGridLabelled(*browser, c.format, path)), "written");
        expectExact(readLabelled(path, c.format), c.format,
                    RecordCount - int(c.refusedRows.size()));
    }
}

TEST_F(ExactValuesTest, DatabaseExportStoresTheSameValues) {
    const QString target = dir.file(u"copy.mdb"_qs);
    ASSERT_EQ(exportToAccess(*browser, target, prompt, AccessExportKind::ProgramDatabase),
              RecordCount);
    sqlite3* copy = nullptr;
    ASSERT_EQ(sqlite3_open_v2(target.toUtf8().constData(), &copy, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(copy, "SELECT ID, D, S, C, T FROM edges ORDER BY ID", -1, &st, nullptr),
        SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int id = sqlite3_column_int(st, 0);
        SCOPED_TRACE(id);
        ++rows;
        for (int col = 1; col <= 4; ++col) {
            const CellValue want = browser->document().cell(id - 1, col);
            const int type = sqlite3_column_type(st, col);
            if (want.isNull()) {
                EXPECT_EQ(type, SQLITE_NULL) << col;
            } else if (want.kind == CellValue::Kind::Currency) {
                ASSERT_EQ(type, SQLITE_INTEGER);
                EXPECT_EQ(sqlite3_column_int64(st, col), want.integer);
            } else if (want.kind == CellValue::Kind::Date) {
                // The export keeps a date's day.
                const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(st, col)));
                EXPECT_EQ(text, cellText(want).substr(0, 10));
            } else {
                ASSERT_EQ(type, SQLITE_FLOAT) << col;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(sqlite3_column_double(st, col)),
                          std::bit_cast<std::uint64_t>(want.real))
                    << col;
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(copy);
    EXPECT_EQ(rows, RecordCount);
}

// openpyxl reads the workbook: the field names first, then each number cell
// as the double stored (Currency as the nearest double), each date from 1900
// on as that date and time, earlier dates as their texts.
TEST_F(ExactValuesTest, WorkbookValuesReadBackByOpenpyxl) {
    QProcess probe;
    probe.start(u"/usr/bin/python3"_qs, {u"-c"_qs, u"import openpyxl"_qs});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const QString path = dir.file(u"edges.xlsx"_qs);
    ASSERT_EQ(outcome(exportRecordsWorkbook(*browser, path)), "written");
    QProcess read;
    read.start(
        u"/usr/bin/python3"_qs,
        {u"-c"_qs,
         u"import sys, datetime, openpyxl\n"
         "def text(v):\n"
         "    if v is None: return ''\n"
         "    if isinstance(v, datetime.datetime):\n"
         "        return v.strftime('%Y-%m-%d') if v.time() == datetime.time() "
         "else v.strftime('%Y-%m-%d %H:%M:%S.%f')\n"
         "    if isinstance(v, (int, float)) and not isinstance(v, bool): "
         "return float.hex(float(v))\n"
         "    return str(v)\n"
         "for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):\n"
         "    print('\\t'.join(text(v) for v in row))\n"_qs,
         path});
    ASSERT_TRUE(read.waitForFinished(60000));
    const QStringList lines =
        QString::fromUtf8(read.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), RecordCount + 1) << read.readAllStandardError().toStdString();
    EXPECT_EQ(lines[0], u"ID\tD\tS\tC\tT"_qs);
    for (int r = 0; r < RecordCount; ++r) {
        const QStringList cells = lines[r + 1].split(u'\t');
        ASSERT_EQ(cells.size(), 5) << lines[r + 1].toStdString();
        for (int col = 0; col < 5; ++col) {
            const CellValue want = browser->document().cell(r, col);
            QString expected;
            if (want.isNumber())
                expected = QString::fromStdString(hexDouble(want.number()));
            else if (!want.isNull())
                expected = cellQText(want);
            // A time of day reads back to the microsecond.
            if (want.kind == CellValue::Kind::Date && want.integer % SecondsPerDay != 0 &&
                expected >= u"1900"_qs)
                expected += u".000000"_qs;
            EXPECT_EQ(cells[col], expected) << "record " << r + 1 << " column " << col + 1;
        }
    }
}

} // namespace
