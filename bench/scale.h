#pragma once

// The scale benchmark: returns the process exit status.
int runScaleBenchmark(int argc, char** argv);

// The real record browser window on the table "bench" of a database
// (offscreen unless a platform is chosen): when its first screen is drawn
// next to the whole fill, the longest wait of the event loop during the fill,
// and what is left after a window closed during its fill.
int runWindowBenchmark(int argc, char** argv);
