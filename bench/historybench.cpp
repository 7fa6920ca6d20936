// What keeping the history costs: the same changes with the history written
// and with it off, in one process, alternately.

#include "historybench.h"

#include "engine/sqlite/database.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace morvane;
using namespace morvane::engine;

namespace {

const QList<FieldDef> Fields = {
    {QStringLiteral("id"), Long, 4},      {QStringLiteral("name"), Text, 40},
    {QStringLiteral("age"), Integer, 2},  {QStringLiteral("weight"), Double, 8},
    {QStringLiteral("fee"), Currency, 8}, {QStringLiteral("seen"), Date, 8},
    {QStringLiteral("note"), Memo, 0},    {QStringLiteral("ok"), Boolean, 1}};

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
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    auto db = Workspace().createDatabase(path);
    dynamic_cast<sqlite::SqliteDatabase&>(*db).setHistoryOn(history);
    db->createTable(QStringLiteral("bench"), Fields);
    return db;
}

double addMany(const QString& path, bool history, qint64 n, bool oneTransaction) {
    auto db = fresh(path, history);
    QElapsedTimer t;
    t.start();
    if (oneTransaction)
        db->beginTrans();
    for (qint64 i = 0; i < n; ++i)
        db->insertRow(QStringLiteral("bench"), record(i));
    if (oneTransaction)
        db->commitTrans();
    return double(t.nsecsElapsed()) / 1e9;
}

double fieldChange(const QString& path, bool history, int round) {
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
    QTemporaryDir tmp(dir + QStringLiteral("/morvane-history-XXXXXX"));
    const QString path = tmp.filePath(QStringLiteral("h.mdb"));

    std::vector<double> on, off;
    for (int r = 0; r < runs; ++r) {
        // Alternately first, so that a drift of the machine falls on both.
        if (r % 2) {
            off.push_back(addMany(path, false, records, true));
            on.push_back(addMany(path, true, records, true));
        } else {
            on.push_back(addMany(path, true, records, true));
            off.push_back(addMany(path, false, records, true));
        }
    }
    report(qPrintable(QStringLiteral("add %1 records, one transaction").arg(records)), on, off);

    on.clear();
    off.clear();
    const qint64 single = std::min<qint64>(records, 2000);
    for (int r = 0; r < runs; ++r) {
        on.push_back(addMany(path, true, single, false));
        off.push_back(addMany(path, false, single, false));
    }
    report(qPrintable(QStringLiteral("add %1 records, a commit each (as the CLI)").arg(single)), on,
           off);

    addMany(path, true, big, true);
    on.clear();
    off.clear();
    for (int r = 0; r < runs; ++r) {
        on.push_back(fieldChange(path, true, 2 * r));
        off.push_back(fieldChange(path, false, 2 * r + 1));
    }
    report(qPrintable(QStringLiteral("change a field of %1 records").arg(big)), on, off);
    return 0;
}
