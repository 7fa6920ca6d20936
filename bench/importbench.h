#pragma once

// The import benchmark: returns the process exit status.
//   morvane-bench import [--access FILE] [--native FILE] [--runs N]
int runImportBenchmark(int argc, char** argv);
