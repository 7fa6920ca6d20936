// The record query and the column statistics on a large table, each timed
// in one run against the grid fill that precedes it: a whole-table query, a
// query within the shown rows and all nine figures of one column.

#include "query.h"

#include "query/recordquery.h"
#include "scale.h"
#include "stats/columnstatistics.h"

#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>
#include <ctime>

using namespace morvane;

namespace {

// Processor time of this process: on a machine shared with other work the
// wall clock says more about the others than about the program.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Lap {
    double wall = 0, cpu = 0;
};

class Stopwatch {
public:
    Stopwatch() { restart(); }
    Lap lap() {
        Lap l{double(wall_.nsecsElapsed()) / 1e9, cpuSeconds() - cpu_};
        restart();
        return l;
    }

private:
    void restart() {
        wall_.start();
        cpu_ = cpuSeconds();
    }
    QElapsedTimer wall_;
    double cpu_ = 0;
};

void report(const char* what, const Lap& l, const Lap& fill) {
    std::printf("%-44s wall %.3f s (ratio to fill %.2f)  cpu %.3f s (ratio %.2f)\n", what, l.wall,
                l.wall / fill.wall, l.cpu, l.cpu / fill.cpu);
}

} // namespace

int runQueryBenchmark(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: morvane-bench query DB\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    const auto bench = openBenchTable(path);
    if (!bench)
        return 1;
    RecordBrowser& browser = *bench->browser;
    const int pressure = 6, weight = 5; // 收缩压 (Long), 体重 (Double)

    Stopwatch t;
    const int rows = browser.showAllRecords();
    const Lap fill = t.lap();

    stats::FigureChoice all;
    all.fill(true);
    const auto figures = stats::columnStatistics(browser.grid, weight + 1, all);
    const Lap statistics = t.lap();

    const Result<int> narrowed =
        query::runQuery(browser, pressure, QStringLiteral("150"), query::AtLeast, query::ShownRows);
    const Lap within = t.lap();
    const int withinRows = browser.grid.rows() - 1;

    const Result<int> found = query::runQuery(browser, pressure, QStringLiteral("150"),
                                              query::AtLeast, query::WholeTable);
    const Lap table = t.lap();
    for (const Result<int>* r : {&narrowed, &found})
        if (!*r) {
            std::fprintf(stderr, "%s\n", qPrintable(r->error()));
            return 1;
        }
    const int tableRows = browser.grid.rows() - 1;

    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(QStringLiteral("sqlite3"),
                {path, QStringLiteral("SELECT * FROM \"bench\" WHERE \"收缩压\" >= 150;")});
    shell.waitForFinished(-1);
    const Lap sqlite = t.lap();

    std::printf("records: %d; 收缩压 >= 150 over the table: %d rows, within the shown rows "
                "(as texts): %d rows; mean of 体重: %s\n",
                rows, tableRows, withinRows,
                figures ? qPrintable(figures->texts[stats::Mean]) : "-");
    std::printf("%-44s wall %.3f s  cpu %.3f s\n", "grid fill", fill.wall, fill.cpu);
    report("whole-table query 收缩压 >= 150", table, fill);
    report("query within the shown rows, same", within, fill);
    report("nine figures of 体重", statistics, fill);
    std::printf("%-44s wall %.3f s (whole-table query / shell %.2f)\n",
                "sqlite3 shell, same WHERE, to /dev/null", sqlite.wall, table.wall / sqlite.wall);
    return 0;
}
