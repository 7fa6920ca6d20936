#pragma once

// The server benchmark: returns the process exit status.
//   morvane-bench server [--records N] [--runs K] [--adds A] [--dir DIR] [--server TEXT]
int runServerBenchmark(int argc, char** argv);
