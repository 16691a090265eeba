#pragma once
// One line per figure, the same shape in every benchmark, so that scripts/bench can gather them:
//   figure NAME RATIO min MIN max MAX goal <= GOAL met|missed
// RATIO is the ratio of the two medians; MIN and MAX are the least and largest ratio of one pair
// of runs (the spread); measured and baseline are matched run by run.
#include <algorithm>
#include <cstdio>
#include <vector>

namespace figures {
inline double median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void print(const char *name, const std::vector<double> &measured, const std::vector<double> &baseline,
                  double goal) {
    const double m = median(measured), b = median(baseline);
    const double ratio = b > 0 ? m / b : 0;
    double lo = 0, hi = 0;
    const size_t n = std::min(measured.size(), baseline.size());
    for (size_t i = 0; i < n; ++i) {
        const double r = baseline[i] > 0 ? measured[i] / baseline[i] : 0;
        lo = i == 0 ? r : std::min(lo, r);
        hi = i == 0 ? r : std::max(hi, r);
    }
    std::printf("figure %s %.2f min %.2f max %.2f goal <= %.2f %s\n", name, ratio, lo, hi, goal,
                ratio <= goal ? "met" : "missed");
    std::fflush(stdout);
}

// A figure that is a plain value against a bound (frames a second).
inline void printValue(const char *name, double value, double goal) {
    std::printf("figure %s %.2f min %.2f max %.2f goal <= %.2f %s\n", name, value, value, value, goal,
                value <= goal ? "met" : "missed");
    std::fflush(stdout);
}
} // namespace figures
