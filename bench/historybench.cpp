// What keeping the history costs: the same changes with the history written
// and with it off, in one process, alternately.

#include "historybench.h"

#include "common/prompt.h"
#include "engine/sqlite/database.h"
#include "exchange/import.h"
#include "quiet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace morvane;
using namespace morvane::engine;

namespace {

// The order is a contract with record(), which gives its values by position: a field added or
// moved here must be added or moved there.
const QList<FieldDef> Fields = {
    {QStringLiteral("id"), Long, 4},      {QStringLiteral("name"), Text, 40},
    {QStringLiteral("age"), Integer, 2},  {QStringLiteral("weight"), Double, 8},
    {QStringLiteral("fee"), Currency, 8}, {QStringLiteral("seen"), Date, 8},
    {QStringLiteral("note"), Memo, 0},    {QStringLiteral("ok"), Boolean, 1}};

// Everything derives from i, so both sides write equal data. For i = 1: 1, 姓名1, 1, 60.1, "1.25",
// "2020-01-02", 备注 1 and -1 for true. The day stays within 1 to 28 and is padded to two digits, so
// each date is valid.
QList<Value> record(qint64 i) {
    return {i,
            QStringLiteral("姓名%1").arg(i),
            qint64(i % 90),
            60.0 + double(i % 400) / 10.0,
            QStringLiteral("%1.25").arg(i % 1000),
            QStringLiteral("2020-01-%1").arg(1 + i % 28, 2, 10, QChar(u'0')),
            QStringLiteral("备注 %1").arg(i),
            qint64(i % 2 ? -1 : 0)};
}

std::unique_ptr<Database> fresh(const QString& path, bool history) {
    // The -wal and -shm files go with the database: SQLite keeps them beside it, and old ones must
    // not meet a new file of the same name.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    auto db = Workspace().createDatabase(path);
    // Set before the table is made, so that the whole life of the database falls under one
    // setting. The cast to a reference throws std::bad_cast if the engine made another kind of
    // database.
    dynamic_cast<sqlite::SqliteDatabase&>(*db).setHistoryOn(history);
    db->createTable(QStringLiteral("bench"), Fields);
    return db;
}

// Returns the seconds for the inserts and the commit, without creating or closing the database.
// The file stays at path, and the callers also use this to make the import source and the big
// table.
double addMany(const QString& path, bool history, qint64 n, bool oneTransaction) {
    auto db = fresh(path, history);
    QElapsedTimer t;
    t.start();
    // Without this each insertRow stands alone, which is the case of a commit for each record.
    if (oneTransaction)
        db->beginTrans();
    for (qint64 i = 0; i < n; ++i)
        db->insertRow(QStringLiteral("bench"), record(i));
    if (oneTransaction)
        db->commitTrans();
    return double(t.nsecsElapsed()) / 1e9;
}

double fieldChange(const QString& path, bool history, int round) {
    // Opening the database and setting the history come before the clock starts; only replaceField
    // is timed.
    auto db = Workspace().openDatabase(path);
    dynamic_cast<sqlite::SqliteDatabase&>(*db).setHistoryOn(history);
    // Double to Text and back, so that every round changes a field of every record.
    const FieldDef to = round % 2 ? FieldDef{QStringLiteral("weight"), Double, 8}
                                  : FieldDef{QStringLiteral("weight"), Text, 40};
    QElapsedTimer t;
    t.start();
    db->replaceField(QStringLiteral("bench"), QStringLiteral("weight"), to);
    return double(t.nsecsElapsed()) / 1e9;
}

using bench::QuietImport;
using bench::QuietPrompt;

// The child process of the import case: what `morvane-cli import TARGET
// SOURCE` does, with the history written or not.
int importOnce(const QString& source, const QString& target, bool history) {
    auto db = Workspace().createDatabase(target);
    dynamic_cast<sqlite::SqliteDatabase&>(*db).setHistoryOn(history);
    QuietPrompt prompt;
    QuietImport handler;
    const ImportReport report = importDatabase(*db, source, prompt, handler);
    db->close();
    // Exit status 0 needs exactly one imported table with at least one record in it, so an empty
    // import counts as a failure in the parent.
    return report.importedTables == 1 && report.tables.value(0).inserted > 0 ? 0 : 1;
}

// User and system time of the children that have ended and been waited for, summed since this
// process began. One child's share is therefore the difference between two calls, with no other
// child ending in between.
double childrenCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// One whole process importing source into a new database; its seconds, and
// the processor seconds it used in cpu (on a busy machine the steadier figure).
double importProcess(const QString& self, const QString& source, const QString& target,
                     bool history, std::vector<double>& cpu) {
    const double cpuBefore = childrenCpuSeconds();
    // The empty suffix stands for the database itself; the other two are its companion files.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(target + suffix);
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(self, {QStringLiteral("history"), QStringLiteral("import-once"), source, target,
                   history ? QStringLiteral("on") : QStringLiteral("off")});
    // Waits without a time limit. Waiting also collects the child, without which its processor
    // time would not yet show in childrenCpuSeconds().
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "import process failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    // Includes starting the process and its exit, unlike the other cases, which time only the work
    // on the database.
    const double wall = double(t.nsecsElapsed()) / 1e9;
    cpu.push_back(childrenCpuSeconds() - cpuBefore);
    return wall;
}

// Takes a copy, so that sorting leaves the caller's order alone: report() pairs times by position.
// The list must not be empty, and for an even count the upper of the two middle values is
// returned.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char* what, const std::vector<double>& on, const std::vector<double>& off) {
    std::vector<double> ratios;
    for (size_t i = 0; i < on.size(); ++i)
        ratios.push_back(on[i] / off[i]);
    std::printf("%-44s with history %8.3f s   without %8.3f s   +%5.1f %%\n", what, median(on),
                median(off), (median(ratios) - 1) * 100);
}

} // namespace

int runHistoryBenchmark(int argc, char** argv) {
    // The child's side of importProcess(), which passes exactly these six arguments. It has to
    // come before the options are read, or the child would start the whole benchmark again.
    if (argc == 6 && !std::strcmp(argv[2], "import-once"))
        return importOnce(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                          !std::strcmp(argv[5], "on"));
    qint64 records = 100000, big = 1000000;
    int runs = 3;
    QString dir = QStringLiteral("/tmp");
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--records"))
            records = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--big"))
            big = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            dir = QString::fromLocal8Bit(argv[i + 1]);
    }
    // The directory and the databases in it are removed when this function returns.
    QTemporaryDir tmp(dir + QStringLiteral("/morvane-history-XXXXXX"));
    const QString path = tmp.filePath(QStringLiteral("h.mdb"));

    std::vector<double> on, off;
    for (int r = 0; r < runs; ++r) {
        // Alternately first, so that a drift of the machine falls on both.
        if (r % 2) {
            // Each call starts from a new database at the same path, so no round sees the records
            // of another.
            off.push_back(addMany(path, false, records, true));
            on.push_back(addMany(path, true, records, true));
        } else {
            on.push_back(addMany(path, true, records, true));
            off.push_back(addMany(path, false, records, true));
        }
    }
    report(qPrintable(QStringLiteral("add %1 records, one transaction").arg(records)), on, off);

    // The way a user adds many records from the command line: the import of
    // a file holding them, each side a whole process.
    {
        const QString source = tmp.filePath(QStringLiteral("source.mdb"));
        // Made once and without history, outside the timing; every import process reads this same
        // file.
        addMany(source, false, records, true);
        // The child is this same program, started by its absolute path.
        const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
        const QString target = tmp.filePath(QStringLiteral("target.mdb"));
        on.clear();
        off.clear();
        std::vector<double> cpuOn, cpuOff;
        for (int r = 0; r < runs; ++r) {
            // Round 0 runs with the history first, round 1 without it first, and so on. Each round
            // adds one time to each list, so equal positions still belong to the same round.
            const bool historyFirst = r % 2 == 0;
            for (const bool history : {historyFirst, !historyFirst})
                (history ? on : off)
                    .push_back(
                        importProcess(self, source, target, history, history ? cpuOn : cpuOff));
        }
        report(qPrintable(QStringLiteral("import %1 records (whole process)").arg(records)), on,
               off);
        report(qPrintable(QStringLiteral("  the same, processor time")), cpuOn, cpuOff);
    }

    // The lists are used again for each case and must be emptied, or the rounds of the case before
    // would count in these medians.
    on.clear();
    off.clear();
    // At most 2000 records, since every one of them pays for a commit of its own.
    const qint64 single = std::min<qint64>(records, 2000);
    for (int r = 0; r < runs; ++r) {
        on.push_back(addMany(path, true, single, false));
        off.push_back(addMany(path, false, single, false));
    }
    report(qPrintable(QStringLiteral("add %1 records, a commit each (as the CLI)").arg(single)), on,
           off);

    // --big 0 leaves out the field change, the case with the largest table.
    if (big <= 0)
        return 0;
    // The table is built once, untimed, and both sides then convert it in place.
    addMany(path, true, big, true);
    on.clear();
    off.clear();
    // Each side makes both conversions in a run (Double to Text costs more
    // than back), the side going first alternating.
    for (int r = 0; r < runs; ++r) {
        const bool historyFirst = r % 2 == 0;
        for (const bool history : {historyFirst, !historyFirst})
            (history ? on : off)
                .push_back(fieldChange(path, history, 0) + fieldChange(path, history, 1));
    }
    report(qPrintable(QStringLiteral("change a field of %1 records").arg(big)), on, off);
    return 0;
}
