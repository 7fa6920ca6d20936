#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Timings taken in pairs, the two sides in turn, for figures that hold on a
// machine whose speed drifts between runs (as a virtual machine's does).
namespace morvane::bench {

double median(std::vector<double> v);

// The medians of each side, and the median of the pairs' own ratios a / b.
struct Paired {
    double a = 0;
    double b = 0;
    double ratio = 0;
};

Paired paired(const std::vector<double>& as, const std::vector<double>& bs);
// Runs a, then b, runs times.
Paired alternate(int runs, const std::function<double()>& a, const std::function<double()>& b);

// A whole process: its wall seconds, and the processor seconds (user and
// system) that it and its children used.
struct ProcessTimes {
    double wall = 0;
    double cpu = 0;
};

// Runs program to its end, its standard output into a file (or nowhere), its
// standard error nowhere; a line on standard error when it fails.
ProcessTimes timeProcess(const QString& program, const QStringList& args,
                         const QString& output = QProcess::nullDevice());

} // namespace morvane::bench
