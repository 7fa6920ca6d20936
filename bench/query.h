#pragma once

// The query and statistics benchmark: returns the process exit status.
int runQueryBenchmark(int argc, char** argv);
