// The import, measured against the tools a user would otherwise reach for on
// the same data: mdb-export of every table to CSV and the sqlite3 shell's
// .import of those files for an Access source; the sqlite3 shell exporting and
// importing the CSV for a source of our own.

#include "importbench.h"

#include "common/prompt.h"
#include "engine/engine.h"
#include "exchange/import.h"
#include "quiet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace morvane;

namespace {

using bench::QuietImport;
using bench::QuietPrompt;

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Our import of source into a new database; returns the seconds and sets the
// records inserted.
double ourImport(const QString& source, const QString& folder, qint64& records) {
    const QString target = folder + QStringLiteral("/ours.mdb");
    QFile::remove(target);
    QElapsedTimer t;
    t.start();
    auto db = engine::Workspace().createDatabase(target);
    QuietPrompt prompt;
    QuietImport handler;
    const ImportReport report = importDatabase(*db, source, prompt, handler);
    db->close();
    const double s = seconds(t);
    records = 0;
    for (const ImportedTable& table : report.tables)
        records += table.inserted;
    return s;
}

bool run(const QString& program, const QStringList& args, const QString& output = {}) {
    QProcess p;
    if (!output.isEmpty())
        p.setStandardOutputFile(output);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// mdb-export of every data table to CSV, then one sqlite3 shell run that
// .imports them all into a new database.
double toolsAccess(const QString& source, const QStringList& tables, const QString& folder) {
    const QString target = folder + QStringLiteral("/tools.db");
    QFile::remove(target);
    QElapsedTimer t;
    t.start();
    QStringList commands{target};
    for (int i = 0; i < tables.size(); ++i) {
        const QString csv = folder + QStringLiteral("/t%1.csv").arg(i);
        run(QStringLiteral("mdb-export"), {source, tables[i]}, csv);
        commands << QStringLiteral(".import --csv %1 \"t%2\"").arg(csv).arg(i);
    }
    run(QStringLiteral("sqlite3"), commands);
    return seconds(t);
}

// The sqlite3 shell writing the table as CSV and reading it into a new database.
double toolsSqlite(const QString& source, const QString& table, const QString& folder) {
    const QString target = folder + QStringLiteral("/tools.db");
    const QString csv = folder + QStringLiteral("/native.csv");
    QFile::remove(target);
    QElapsedTimer t;
    t.start();
    run(QStringLiteral("sqlite3"),
        {QStringLiteral("-csv"), QStringLiteral("-header"), source,
         QStringLiteral("SELECT * FROM \"%1\";").arg(table)},
        csv);
    run(QStringLiteral("sqlite3"),
        {target, QStringLiteral(".import --csv %1 \"%2\"").arg(csv, table)});
    return seconds(t);
}

// The medians of each side, and the median of the pairs' own ratios (each
// pair run one after the other), which holds when the machine's speed drifts
// between pairs.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& tools,
            qint64 records) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / tools[i]);
    std::printf("%-44s %9lld records  ours %8.3f s  tools %8.3f s  ratio %.2f\n", what,
                static_cast<long long>(records), median(ours), median(tools), median(ratios));
}

} // namespace

int runImportBenchmark(int argc, char** argv) {
    QString accessFile =
        QStringLiteral("%1/../shared/testdata/mdb/jet3-northwind.mdb").arg(QDir::currentPath());
    QString nativeFile = QStringLiteral("/tmp/morvane-bench-1000000.mdb");
    int runs = 3;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--access"))
            accessFile = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--native"))
            nativeFile = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    QTemporaryDir folder;
    if (QFileInfo::exists(accessFile)) {
        // The data tables, as the import takes them.
        QStringList tables;
        auto source = engine::Workspace().openDatabase(accessFile);
        for (int i = 0; i < source->tableDefCount(); ++i) {
            const engine::TableDef def = source->tableSummary(i);
            if (def.attributes == 0)
                tables << def.name;
        }
        source->close();
        std::vector<double> ours, tools;
        qint64 records = 0;
        // Each pair in turn starts with the other side, so that neither side
        // always meets a warm cache.
        for (int r = 0; r < runs; ++r) {
            if (r % 2)
                tools.push_back(toolsAccess(accessFile, tables, folder.path()));
            ours.push_back(ourImport(accessFile, folder.path(), records));
            if (r % 2 == 0)
                tools.push_back(toolsAccess(accessFile, tables, folder.path()));
        }
        report(qPrintable(QFileInfo(accessFile).fileName() +
                          QStringLiteral(" (Access, %1 tables)").arg(tables.size())),
               ours, tools, records);
    } else {
        std::printf("no Access file at %s\n", qPrintable(accessFile));
    }
    if (QFileInfo::exists(nativeFile)) {
        // A copy, so that the original stays as it is.
        const QString copy = folder.path() + QStringLiteral("/source.mdb");
        QFile::copy(nativeFile, copy);
        std::vector<double> ours, tools;
        qint64 records = 0;
        for (int r = 0; r < std::min(runs, 2); ++r) {
            ours.push_back(ourImport(copy, folder.path(), records));
            tools.push_back(toolsSqlite(copy, QStringLiteral("bench"), folder.path()));
        }
        report(qPrintable(QFileInfo(nativeFile).fileName() + QStringLiteral(" (native)")), ours,
               tools, records);
    } else {
        std::printf("no native database at %s\n", qPrintable(nativeFile));
    }
    return 0;
}
