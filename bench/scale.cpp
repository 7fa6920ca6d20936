// The record browser on a large table, measured against plain SQLite on the
// same file, every figure as a ratio in one run: the fill of the grid next to
// the sqlite3 shell and to a bare read loop, header-click sorts, peak memory
// next to the CSV size, morvane-cli show and tables next to the shell.

#include "scale.h"

#include "common/prompt.h"
#include "db/databasestate.h"
#include "engine/engine.h"
#include "pairs.h"
#include "records/browser.h"
#include "stats/columnstatistics.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace morvane;
using bench::alternate;
using bench::Paired;
using bench::paired;

namespace {

const QString Table = QStringLiteral("bench");

// Messages of the commands go to standard error; questions are declined.
class StderrPrompt final : public Prompt {
public:
    void inform(const QString& title, const QString& text, Icon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    bool ask(const QString& title, const QString& text, Icon icon) override {
        inform(title, text, icon);
        return false;
    }
};

QList<engine::FieldDef> benchFields() {
    using namespace engine;
    return {{QStringLiteral("ID"), Text, 16},     {QStringLiteral("姓名"), Text, 20},
            {QStringLiteral("性别"), Text, 2},    {QStringLiteral("年龄"), Integer, 2},
            {QStringLiteral("身高"), Single, 4},  {QStringLiteral("体重"), Double, 8},
            {QStringLiteral("收缩压"), Long, 4},  {QStringLiteral("费用"), Currency, 8},
            {QStringLiteral("吸烟"), Boolean, 1}, {QStringLiteral("就诊日期"), Date, 8},
            {QStringLiteral("诊断"), Text, 50},   {QStringLiteral("备注"), Memo, 0}};
}

// Makes the benchmark database with n records of mixed values, unless it is there.
void generate(const QString& path, qint64 n) {
    if (QFileInfo::exists(path))
        return;
    auto db = engine::Workspace().createDatabase(path);
    db->createTable(Table, benchFields());
    db->createIndex(Table, {QStringLiteral("PrimaryKey"), QStringLiteral("ID"), true, true});
    static const char16_t* const surnames[] = {u"张", u"王", u"李", u"赵",
                                               u"陈", u"刘", u"杨", u"黄"};
    static const char16_t* const diagnoses[] = {u"高血压", u"2型糖尿病",      u"冠心病",
                                                u"正常",   u"Hyperlipidemia", u"慢性胃炎"};
    quint64 seed = 88172645463325252ULL;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    db->beginTrans();
    for (qint64 i = 0; i < n; ++i) {
        const quint64 r = next();
        QList<engine::Value> v;
        v << QStringLiteral("P%1").arg(i, 8, 10, QLatin1Char('0'))
          << QString::fromUtf16(surnames[r % 8]) + QString::number(r % 9973)
          << (r & 1 ? QStringLiteral("男") : QStringLiteral("女")) << qint64(18 + r % 70)
          << 150.0 + double(r % 500) / 10 << 45.0 + double(r % 10007) / 100 << qint64(90 + r % 90)
          << double(r % 1000000) / 100 << qint64(r >> 63 ? 1 : 0)
          << QDate(2000, 1, 1).addDays(qint64(r % 9000)).toString(u"yyyy-MM-dd")
          << QString::fromUtf16(diagnoses[(r >> 8) % 6])
          << (r % 5 == 0 ? engine::Value()
                         : engine::Value(QStringLiteral("复查 %1 周").arg(r % 12)));
        db->insertRow(Table, v);
    }
    db->commitTrans();
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

struct FillResult {
    double fill = 0;
    double sortDouble = 0;
    double sortText = 0;
    double statistics = 0;      // of the shown rows of a Double column, every figure
    double statisticsFirst = 0; // the same, the figures a new window has checked
    long peakKb = 0;
    long baseKb = 0; // resident before the table was opened
    long rows = 0;
};

// Columns of the bench table in the grid: 姓名 (Text) and 体重 (Double).
constexpr int NameColumn = 2;
constexpr int WeightColumn = 6;

void headerSort(RecordBrowser& browser, int col) {
    browser.pressedRow = 0;
    browser.pressedCol = col;
    browser.headerClick(col);
}

long residentKb() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The fill, two sorts and the memory, measured in the process itself.
FillResult measureFill(const QString& path) {
    FillResult r;
    QElapsedTimer t;
    t.start();
    DatabaseState state;
    state.initWorkspace();
    state.openDatabaseFile(path);
    // What the grid takes is what opening and filling the table adds to the
    // process with its database open.
    r.baseKb = residentKb();
    RecordBrowser browser(state.currentDatabase());
    StderrPrompt prompt;
    if (const Result<> opened =
            browser.openTable(state.currentDatabase()->tableDefPosition(Table), prompt);
        !opened)
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
    r.rows = browser.showAllRecords();
    r.fill = seconds(t);
    // The peak is the filled grid's, before a sort's keys add to it.
    struct rusage filled {};
    getrusage(RUSAGE_SELF, &filled);
    r.peakKb = filled.ru_maxrss;
    // The statistics window's figures over the shown rows: those checked in a
    // new window, then every one.
    t.restart();
    if (!stats::columnStatistics(browser, WeightColumn, stats::defaultFigureChoice()))
        std::fprintf(stderr, "no statistics of the column\n");
    r.statisticsFirst = seconds(t);
    t.restart();
    stats::FigureChoice every;
    every.fill(true);
    if (!stats::columnStatistics(browser, WeightColumn, every))
        std::fprintf(stderr, "no statistics of the column\n");
    r.statistics = seconds(t);
    t.restart();
    headerSort(browser, WeightColumn);
    r.sortDouble = seconds(t);
    t.restart();
    headerSort(browser, NameColumn);
    r.sortText = seconds(t);
    return r;
}

// Runs "fill-report" in a fresh process of its own, so that its memory and
// its allocator start as a user's program does.
FillResult fillInChild(const QString& path) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fill-report"), path});
    p.waitForFinished(-1);
    FillResult r;
    const QList<QByteArray> f = p.readAllStandardOutput().simplified().split(' ');
    if (f.size() == 8) {
        r.fill = f[0].toDouble();
        r.sortDouble = f[1].toDouble();
        r.sortText = f[2].toDouble();
        r.statistics = f[3].toDouble();
        r.statisticsFirst = f[4].toDouble();
        r.peakKb = f[5].toLong();
        r.baseKb = f[6].toLong();
        r.rows = f[7].toLong();
    }
    return r;
}

// The least any program can do with the rows: step through them and read each
// column's value, as SQLite stores it.
double bareReadLoopSeconds(const QString& path) {
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"bench\"", -1, &st, nullptr);
    std::size_t checksum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                checksum += std::size_t(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                checksum += std::size_t(sqlite3_column_double(st, c));
                break;
            case SQLITE_NULL:
                break;
            default:
                checksum += std::size_t(sqlite3_column_bytes(st, c)) +
                            std::size_t(*sqlite3_column_text(st, c));
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    const double s = seconds(t);
    if (checksum == 42)
        std::printf(" ");
    return s;
}

// A database of n small tables, for listing the catalogue.
void generateTables(const QString& path, int n) {
    if (QFileInfo::exists(path))
        return;
    auto db = engine::Workspace().createDatabase(path);
    for (int i = 1; i <= n; ++i) {
        const QString name = QStringLiteral("表%1").arg(i);
        db->createTable(name, {{QStringLiteral("ID"), engine::Text, 10},
                               {QStringLiteral("值"), engine::Double, 8},
                               {QStringLiteral("日期"), engine::Date, 8}});
        db->createIndex(name, {QStringLiteral("PrimaryKey"), QStringLiteral("ID"), true, true});
        db->insertRow(name, {QStringLiteral("K1"), 1.5, QStringLiteral("2024-02-29")});
    }
}

QString besideBench(const char* relative) {
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QString::fromLatin1(relative));
}

} // namespace

void generateBenchDatabase(const QString& path, qint64 records) {
    generate(path, records);
}

std::unique_ptr<BenchTable> openBenchTable(const QString& path) {
    auto t = std::make_unique<BenchTable>();
    t->state.initWorkspace();
    if (t->state.openDatabaseFile(path) != OpenResult::Opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return nullptr;
    }
    t->browser = std::make_unique<RecordBrowser>(t->state.currentDatabase());
    StderrPrompt prompt;
    if (const Result<> opened =
            t->browser->openTable(t->state.currentDatabase()->tableDefPosition(Table), prompt);
        !opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
        return nullptr;
    }
    return t;
}

// The fill, then a header sort of that column unless it is negative.
int runFillOnly(const QString& path, int sortColumn) {
    const auto table = openBenchTable(path);
    if (!table)
        return 1;
    RecordBrowser& browser = *table->browser;
    const int rows = browser.showAllRecords();
    if (sortColumn >= 0)
        headerSort(browser, sortColumn);
    return rows > 0 ? 0 : 1;
}

int runScaleBenchmark(int argc, char** argv) {
    // "fill DB", "fill-sort DB" and "fill-sort-text DB" only open the table
    // in the browser's grid (and sort it once by the Double or the Text
    // column), for timing the whole process from outside.
    if (argc >= 3 && !std::strcmp(argv[1], "read-loop")) {
        bareReadLoopSeconds(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc >= 3 && !std::strcmp(argv[1], "fill-report")) {
        const FillResult r = measureFill(QString::fromLocal8Bit(argv[2]));
        std::printf("%.6f %.6f %.6f %.6f %.6f %ld %ld %ld\n", r.fill, r.sortDouble, r.sortText,
                    r.statistics, r.statisticsFirst, r.peakKb, r.baseKb, r.rows);
        return 0;
    }
    if (argc >= 3) {
        const QString db = QString::fromLocal8Bit(argv[2]);
        if (!std::strcmp(argv[1], "fill"))
            return runFillOnly(db, -1);
        if (!std::strcmp(argv[1], "fill-sort"))
            return runFillOnly(db, WeightColumn);
        if (!std::strcmp(argv[1], "fill-sort-text"))
            return runFillOnly(db, NameColumn);
    }
    QCoreApplication app(argc, argv);
    qint64 records = 1000000;
    QString dir = QDir::tempPath();
    int runs = 3;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--records"))
            records = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            dir = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const QString path = dir + QStringLiteral("/morvane-bench-%1.mdb").arg(records);
    std::printf("database: %s\n", qPrintable(path));
    QElapsedTimer t;
    t.start();
    generate(path, records);
    std::printf("generated or found in %.2f s\n", seconds(t));

    const QString self = QCoreApplication::applicationFilePath();
    const QString cli = besideBench("../src/morvane-cli");
    const QString sqlite = QStringLiteral("sqlite3");
    const QString select = QStringLiteral("SELECT * FROM \"bench\";");
    QTemporaryDir out;

    // Whole processes: the fill next to the shell's SELECT * to /dev/null.
    const Paired fillProcess = alternate(
        runs,
        [&] {
            return bench::timeProcess(self, {QStringLiteral("fill"), path}).wall;
        },
        [&] {
            return bench::timeProcess(sqlite, {path, select}).wall;
        });
    // In one process: the fill, two sorts and the peak memory, next to a bare
    // read loop.
    std::vector<double> fill, sortDouble, sortText, statistics, statisticsFirst, bare;
    FillResult last;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(bareReadLoopSeconds(path));
        last = fillInChild(path);
        fill.push_back(last.fill);
        sortDouble.push_back(last.sortDouble);
        sortText.push_back(last.sortText);
        statistics.push_back(last.statistics);
        statisticsFirst.push_back(last.statisticsFirst);
    }
    const Paired fillInProcess = paired(fill, bare);
    const Paired sortDoubleOfFill = paired(sortDouble, fill);
    const Paired sortTextOfFill = paired(sortText, fill);
    const Paired statisticsOfFill = paired(statistics, fill);
    const Paired statisticsFirstOfFill = paired(statisticsFirst, fill);
    // The same rows as CSV, as the shell writes them.
    const QString csv = out.filePath(QStringLiteral("bench.csv"));
    bench::timeProcess(sqlite, {QStringLiteral("-csv"), path, select}, csv);
    const double csvMb = double(QFileInfo(csv).size()) / (1024 * 1024);
    QFile::remove(csv);
    // morvane-cli show to a file next to the shell's tab-separated output.
    const QString showFile = out.filePath(QStringLiteral("show.txt"));
    const Paired show = alternate(
        runs,
        [&] {
            return bench::timeProcess(cli, {QStringLiteral("show"), path, Table}, showFile).wall;
        },
        [&] {
            return bench::timeProcess(
                       sqlite, {QStringLiteral("-separator"), QStringLiteral("\t"), path, select},
                       showFile)
                .wall;
        });
    QFile::remove(showFile);
    // The catalogue of 200 tables next to the shell's .tables.
    const QString many = dir + QStringLiteral("/morvane-bench-200-tables.mdb");
    generateTables(many, 200);
    const Paired tables = alternate(
        std::max(runs, 5),
        [&] {
            return bench::timeProcess(cli, {QStringLiteral("tables"), many}).wall;
        },
        [&] {
            return bench::timeProcess(sqlite, {many, QStringLiteral(".tables")}).wall;
        });

    const double peakMb = double(last.peakKb) / 1024;
    std::printf("rows shown: %ld (medians of %d runs; ratios are medians of each run's ratio)\n",
                last.rows, runs);
    std::printf("fill, whole process:          %7.3f s  sqlite3 SELECT * > /dev/null %7.3f s  "
                "ratio %.2f\n",
                fillProcess.a, fillProcess.b, fillProcess.ratio);
    std::printf("fill, in process:             %7.3f s  bare read loop %7.3f s  ratio %.2f\n",
                fillInProcess.a, fillInProcess.b, fillInProcess.ratio);
    std::printf("header sort, Double column:   %7.3f s  ratio to the fill %.3f\n",
                sortDoubleOfFill.a, sortDoubleOfFill.ratio);
    std::printf("header sort, Text column:     %7.3f s  ratio to the fill %.3f\n", sortTextOfFill.a,
                sortTextOfFill.ratio);
    std::printf("statistics of the shown rows, Double column, a new window's figures: %7.3f s  "
                "ratio to the fill %.3f\n",
                statisticsFirstOfFill.a, statisticsFirstOfFill.ratio);
    std::printf("statistics of the shown rows, Double column, every figure: %7.3f s  ratio to the "
                "fill %.3f\n",
                statisticsOfFill.a, statisticsOfFill.ratio);
    const double gridMb = double(last.peakKb - last.baseKb) / 1024;
    std::printf("peak memory of the fill process: %.1f MiB  CSV of the rows %.1f MiB  ratio %.2f\n",
                peakMb, csvMb, peakMb / csvMb);
    std::printf("  of which the filled grid (peak less the process before the table was opened): "
                "%.1f MiB  ratio %.2f\n",
                gridMb, gridMb / csvMb);
    std::printf("morvane-cli show > file:      %7.3f s  sqlite3 -separator > file %7.3f s  "
                "ratio %.2f\n",
                show.a, show.b, show.ratio);
    std::printf("morvane-cli tables, 200:      %7.3f s  sqlite3 .tables %7.3f s  ratio %.2f\n",
                tables.a, tables.b, tables.ratio);
    return 0;
}
