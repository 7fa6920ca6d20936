// Measures the grid object on its own: appending rows and sorting them.

#include "common/timezone.h"
#include "documents.h"
#include "exports.h"
#include "grid/grid.h"
#include "historybench.h"
#include "importbench.h"
#include "query.h"
#include "records/tabledocument.h"
#include "scale.h"
#include "serverbench.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// Rows of whole numbers, the grid showing them from a document as the
// record browser does.
void fill(morvane::Grid& grid, morvane::TableDocument& document, int rows) {
    QList<morvane::engine::FieldDef> fields;
    // Twelve fields for grid columns 1 to 12; column 0 goes to setNumberColumn instead, hence 13
    // columns in all.
    for (int c = 1; c < 13; ++c)
        fields.push_back({QStringLiteral("f%1").arg(c), morvane::engine::Long, 4});
    document.reset(fields);
    document.reserve(rows);
    grid.setDocument(&document, 1);
    grid.setNumberColumn(0);
    // One row exists before any record is appended, so 100000 records need room for 100001 rows.
    grid.setRows(1);
    grid.setCols(13);
    grid.reserveRows(rows + 1);
    std::vector<morvane::CellValue> cells(12);
    for (int r = 1; r <= rows; ++r) {
        // Scatters the values so that a sort has work to do: in column 1, row 1 holds 112648 and
        // row 127 holds 110439. Within a column no value repeats below 1000003 rows. The product
        // must fit an int, which holds up to about 271000 rows.
        for (int c = 1; c < 13; ++c)
            cells[std::size_t(c - 1)] =
                morvane::CellValue::ofInteger((r * 7919 + c * 104729) % 1000003);
        // The document stores the record first; what appendRow returns is what ties the grid's new
        // row to it.
        grid.appendRecordRow(document.appendRow(cells));
    }
}

void BM_GridAppend(benchmark::State& state) {
    for (auto _ : state) {
        // Built anew in each iteration, so construction, filling and destruction are all timed.
        morvane::Grid grid;
        morvane::TableDocument document;
        fill(grid, document, int(state.range(0)));
        benchmark::DoNotOptimize(grid.rows());
    }
}
BENCHMARK(BM_GridAppend)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GridSortNumeric(benchmark::State& state) {
    morvane::Grid grid;
    morvane::TableDocument document;
    // Filled before the loop, so that only sorting is timed.
    fill(grid, document, int(state.range(0)));
    grid.setCol(3);
    // Flipped after each sort, so no iteration finds the rows already in the order it asks for.
    // From the second one on, the input is the reverse order.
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
    // The argc test must come first: with no arguments argv[1] is null, which std::string can't
    // take.
    if (argc > 1 && std::string(argv[1]) == "exports")
        return runExportBenchmark(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "query")
        return runQueryBenchmark(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "docs")
        return runDocumentBenchmark(argc, argv);
    // runScaleBenchmark reads argv[1] again to tell these words apart. It also starts this program
    // with "fill" and "fill-report" as child processes, so both must stay routed here.
    if (argc > 1 &&
        (std::string(argv[1]) == "scale" || std::string(argv[1]) == "fill" ||
         std::string(argv[1]) == "fill-sort" || std::string(argv[1]) == "fill-sort-text" ||
         std::string(argv[1]) == "fill-report" || std::string(argv[1]) == "read-loop"))
        return runScaleBenchmark(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "import")
        return runImportBenchmark(argc, argv);
    if (argc > 1 && (std::string(argv[1]) == "server" || std::string(argv[1]) == "add-report"))
        return runServerBenchmark(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "history")
        return runHistoryBenchmark(argc, argv);
    // Reached with no mode word or an unknown one; runs the registered grid benchmarks.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
