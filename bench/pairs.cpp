/*
 * Reduces repeated timings of two sides to medians that can be compared. alternate() gathers one
 * sample of each side per round and hands both lists to paired(), which matches them by index;
 * timeProcess() can supply such samples from whole processes.
 */
#include "pairs.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace morvane::bench {

namespace {

double childrenCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

} // namespace

// Takes a copy, so sorting leaves the caller's pairing by index intact. An even count gives the
// upper middle value: 1, 2, 3, 4 yields 3.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Paired paired(const std::vector<double>& as, const std::vector<double>& bs) {
    std::vector<double> ratios;
    // With as = 2, 9, 4 and bs = 1, 3, 4 the ratios are 2, 3, 1 and their median 2, while the
    // medians alone would give 4 / 3.
    for (std::size_t i = 0; i < as.size() && i < bs.size(); ++i)
        ratios.push_back(bs[i] > 0 ? as[i] / bs[i] : 0);
    return {median(as), median(bs), median(ratios)};
}

Paired alternate(int runs, const std::function<double()>& a, const std::function<double()>& b) {
    std::vector<double> as, bs;
    for (int i = 0; i < runs; ++i) {
        as.push_back(a());
        bs.push_back(b());
    }
    return paired(as, bs);
}

ProcessTimes timeProcess(const QString& program, const QStringList& args, const QString& output) {
    QProcess p;
    p.setStandardOutputFile(output);
    p.setStandardErrorFile(QProcess::nullDevice());
    // The counter sums all children waited for so far, so only the difference belongs to this run.
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    ProcessTimes times;
    times.wall = double(t.nsecsElapsed()) / 1e9;
    // The process has been waited for: its time is counted among the children's.
    times.cpu = childrenCpuSeconds() - cpuBefore;
    // A failed run is reported, yet its times are still returned.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "failed: %s %s\n", qPrintable(program), qPrintable(args.join(u' ')));
    return times;
}

} // namespace morvane::bench
