#pragma once

// The document search benchmark: returns the process exit status.
int runDocumentBenchmark(int argc, char** argv);
