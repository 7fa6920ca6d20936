// Measures the grid object on its own: appending rows and sorting them.

#include "common/timezone.h"
#include "documents.h"
#include "exports.h"
#include "grid/grid.h"
#include "historybench.h"
#include "importbench.h"
#include "query.h"
#include "scale.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void fill(morvane::Grid& grid, int rows) {
    grid.setRows(1);
    grid.setCols(13);
    grid.reserveRows(rows + 1);
    morvane::Grid::RowBuilder row;
    for (int r = 1; r <= rows; ++r) {
        row.clear();
        row.add(std::to_string(r));
        for (int c = 1; c < 13; ++c)
            row.add(std::to_string((r * 7919 + c * 104729) % 1000003));
        grid.appendRow(row);
    }
}

void BM_GridAppend(benchmark::State& state) {
    for (auto _ : state) {
        morvane::Grid grid;
        fill(grid, int(state.range(0)));
        benchmark::DoNotOptimize(grid.rows());
    }
}
BENCHMARK(BM_GridAppend)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GridSortNumeric(benchmark::State& state) {
    morvane::Grid grid;
    fill(grid, int(state.range(0)));
    grid.setCol(3);
    bool ascending = true;
    for (auto _ : state) {
        grid.sort(ascending ? morvane::Grid::SortOrder::NumericAscending
                            : morvane::Grid::SortOrder::NumericDescending);
        ascending = !ascending;
    }
}
BENCHMARK(BM_GridSortNumeric)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    morvane::cacheLocalTimeZone();
    if (argc > 1 && std::string(argv[1]) == "exports")
        return runExportBenchmark(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "query")
        return runQueryBenchmark(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "docs")
        return runDocumentBenchmark(argc, argv);
    if (argc > 1 && (std::string(argv[1]) == "scale" || std::string(argv[1]) == "fill" ||
                     std::string(argv[1]) == "fill-sort" || std::string(argv[1]) == "fill-report" ||
                     std::string(argv[1]) == "read-loop"))
        return runScaleBenchmark(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "import")
        return runImportBenchmark(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "history")
        return runHistoryBenchmark(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
