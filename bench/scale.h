#pragma once

// The scale benchmark: returns the process exit status.
int runScaleBenchmark(int argc, char** argv);
