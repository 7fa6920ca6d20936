#pragma once

// The export benchmark: returns the process exit status.
int runExportBenchmark(int argc, char** argv);
