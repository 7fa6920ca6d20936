#pragma once

// The history benchmark: returns the process exit status.
//   morvane-bench history [--records N] [--big M] [--runs K] [--dir DIR]
int runHistoryBenchmark(int argc, char** argv);
