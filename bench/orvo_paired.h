// Alternating rounds of a piece of work and its anchor, each timed by a CPU clock, so that a ratio
// holds on a shared machine whose load drifts during the run: the median time of each, the median
// of the per-round ratios and the load average are printed.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/orvo_bench_cpu.h"

enum class OrvoPairedClock {
  uiThread,  // the calling thread's CPU time: the work runs on the interface thread
  process,   // every thread's: the work hands parts to workers (Qt's raster engine does for large fills)
};

struct OrvoPairedResult {
  double measuredMs = 0;
  double anchorMs = 0;
  double ratio = 0;
};

inline double orvoPairedMedian(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline std::string orvoLoadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return "unknown";
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, file) != nullptr;
  std::fclose(file);
  if (!read) return "unknown";
  std::string line(text);
  // The three averages only.
  size_t end = 0;
  for (int field = 0; field < 3 && end != std::string::npos; ++field) end = line.find(' ', end + 1);
  return line.substr(0, end);
}

// `rounds` rounds, each running `anchor` then `measured` `perRound` times (the order swaps every
// round); one untimed call of each first warms caches the way a running screen has them warm.
inline OrvoPairedResult orvoPrintPaired(const char* label, const char* anchorLabel, OrvoPairedClock clock,
                                        const std::function<void()>& measured, const std::function<void()>& anchor,
                                        int rounds = 15, int perRound = 5) {
  const auto now = [clock] {
    return clock == OrvoPairedClock::process ? orvoCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) : orvoThreadCpuSeconds();
  };
  const auto timed = [&](const std::function<void()>& work) {
    const double start = now();
    for (int i = 0; i < perRound; ++i) work();
    return (now() - start) * 1000 / perRound;
  };
  const std::string loadBefore = orvoLoadAverage();
  measured();
  anchor();
  std::vector<double> measuredMs, anchorMs, ratios;
  for (int round = 0; round < rounds; ++round) {
    double m = 0, a = 0;
    if (round % 2 == 0) {
      a = timed(anchor);
      m = timed(measured);
    } else {
      m = timed(measured);
      a = timed(anchor);
    }
    measuredMs.push_back(m);
    anchorMs.push_back(a);
    ratios.push_back(a > 0 ? m / a : 0);
  }
  OrvoPairedResult result{orvoPairedMedian(measuredMs), orvoPairedMedian(anchorMs), orvoPairedMedian(ratios)};
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%s: %.2f ms against %s %.2f ms, CPU of the %s, medians of %d alternating rounds of %d; "
              "ratio %.2f (%.2f to %.2f); load average %s, after %s\n",
              label, result.measuredMs, anchorLabel, result.anchorMs,
              clock == OrvoPairedClock::process ? "whole process" : "UI thread", rounds, perRound, result.ratio, *low,
              *high, loadBefore.c_str(), orvoLoadAverage().c_str());
  std::fflush(stdout);
  return result;
}
