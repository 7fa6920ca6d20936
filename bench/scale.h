#pragma once

#include "db/databasestate.h"
#include "records/browser.h"

#include <QString>
#include <memory>

// The scale benchmark: returns the process exit status.
int runScaleBenchmark(int argc, char** argv);

// The table "bench" of a benchmark database opened in a record browser, not
// yet filled.
struct BenchTable {
    morvane::DatabaseState state;
    std::unique_ptr<morvane::RecordBrowser> browser;
};
// Makes the benchmark database (the table "bench" of n records of mixed
// values) at path, unless it is there.
void generateBenchDatabase(const QString& path, qint64 records);
// Nothing, after a line on standard error, when it cannot be opened.
std::unique_ptr<BenchTable> openBenchTable(const QString& path);
