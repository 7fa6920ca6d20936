// The record browser on a large table, measured against plain SQLite on the
// same file: the time to fill the grid, its peak memory, and one header-click
// sort, next to the sqlite3 shell printing the same rows to /dev/null.

#include "scale.h"

#include "common/prompt.h"
#include "db/databasestate.h"
#include "engine/engine.h"
#include "records/browser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace morvane;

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
    double sort = 0;
    long peakKb = 0;
    double textBytes = 0;
    long rows = 0;
};

// Runs in a child process so that its peak memory is its own.
FillResult fillInChild(const QString& path) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        FillResult r;
        QElapsedTimer t;
        t.start();
        DatabaseState state;
        state.initWorkspace();
        state.openDatabaseFile(path);
        RecordBrowser browser(state.currentDatabase());
        StderrPrompt prompt;
        browser.openTable(state.currentDatabase()->tableDefPosition(Table), prompt);
        r.rows = browser.showAllRecords();
        r.fill = seconds(t);
        // Size of the same rows as a quoted, comma-separated text file.
        for (int row = 0; row < browser.grid.rows(); ++row)
            for (int c = 1; c < browser.grid.cols(); ++c)
                r.textBytes += double(browser.grid.cell(row, c).size()) + 3;
        t.restart();
        browser.pressedRow = 0;
        browser.pressedCol = 6;
        browser.headerClick(6); // 体重, a Double column
        r.sort = seconds(t);
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        r.peakKb = usage.ru_maxrss;
        [[maybe_unused]] auto written = write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    FillResult r;
    [[maybe_unused]] auto got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

double sqliteShellSeconds(const QString& path) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), {path, QStringLiteral("SELECT * FROM \"bench\";")});
    p.waitForFinished(-1);
    return seconds(t);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

std::unique_ptr<BenchTable> openBenchTable(const QString& path) {
    auto t = std::make_unique<BenchTable>();
    t->state.initWorkspace();
    if (t->state.openDatabaseFile(path) != OpenResult::Opened) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return nullptr;
    }
    t->browser = std::make_unique<RecordBrowser>(t->state.currentDatabase());
    StderrPrompt prompt;
    if (t->browser->openTable(t->state.currentDatabase()->tableDefPosition(Table), prompt) <= 0)
        return nullptr;
    return t;
}

int runFillOnly(const QString& path, bool sort) {
    const auto table = openBenchTable(path);
    if (!table)
        return 1;
    RecordBrowser& browser = *table->browser;
    const int rows = browser.showAllRecords();
    if (sort) {
        browser.pressedRow = 0;
        browser.pressedCol = 6;
        browser.headerClick(6);
    }
    return rows > 0 ? 0 : 1;
}

int runScaleBenchmark(int argc, char** argv) {
    // "fill DB" and "fill-sort DB" only open the table in the browser's grid
    // (and sort it once), for timing the whole process from outside.
    if (argc >= 3 && (!std::strcmp(argv[1], "fill") || !std::strcmp(argv[1], "fill-sort")))
        return runFillOnly(QString::fromLocal8Bit(argv[2]), !std::strcmp(argv[1], "fill-sort"));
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

    std::vector<double> fill, sort, shell;
    FillResult last;
    for (int i = 0; i < runs; ++i) {
        shell.push_back(sqliteShellSeconds(path));
        last = fillInChild(path);
        fill.push_back(last.fill);
        sort.push_back(last.sort);
    }
    const double fillS = median(fill), sortS = median(sort), shellS = median(shell);
    const double peakMb = double(last.peakKb) / 1024;
    const double textMb = last.textBytes / (1024 * 1024);
    std::printf("rows shown: %ld\n", last.rows);
    std::printf("sqlite3 shell SELECT * > /dev/null: %.3f s (median of %d)\n", shellS, runs);
    std::printf("browser grid fill:                  %.3f s  ratio %.2f\n", fillS, fillS / shellS);
    std::printf("header-click sort (Double column):  %.3f s  ratio to fill %.2f\n", sortS,
                sortS / fillS);
    std::printf("peak memory of the fill process:    %.1f MiB\n", peakMb);
    std::printf("same rows as a text file:           %.1f MiB  ratio %.2f\n", textMb,
                peakMb / textMb);
    return 0;
}
