// The usual benchmark table, then each measured benchmark as a ratio to its anchor.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct OrvoRatioPair {
  std::string measured;  // full benchmark names, arguments included ("BM_LinenCold/0")
  std::string anchor;
  std::string label;     // what to print instead of the measured name (optional)
  std::string perSecond; // a unit to print the rate in, e.g. "calls" (optional)
};

class OrvoRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit OrvoRatioReporter(std::vector<OrvoRatioPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // A run that stopped with an error has no time: it gives no ratio, and the program fails.
      if (run.error_occurred) {
        failed_[run.benchmark_name()] = run.error_message;
      } else {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }

  bool anyFailed() const { return !failed_.empty(); }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& pair : pairs_) {
      const std::string& shown = pair.label.empty() ? pair.measured : pair.label;
      for (const std::string* name : {&pair.measured, &pair.anchor}) {
        if (auto failure = failed_.find(*name); failure != failed_.end()) {
          std::printf("%s: no ratio, %s failed: %s\n", shown.c_str(), name->c_str(), failure->second.c_str());
        }
      }
      auto measured = times_.find(pair.measured);
      auto anchor = times_.find(pair.anchor);
      if (measured == times_.end() || anchor == times_.end() || anchor->second <= 0) continue;
      const std::string& name = shown;
      if (!pair.perSecond.empty()) {
        // Adjusted times are in each benchmark's own unit; the rate assumes nanoseconds.
        std::printf("%s: %.0f %s/s, ", name.c_str(), 1e9 / measured->second, pair.perSecond.c_str());
      } else {
        std::printf("%s: ", name.c_str());
      }
      std::printf("ratio to %s %.2f\n", pair.anchor.c_str(), measured->second / anchor->second);
    }
  }

 private:
  std::vector<OrvoRatioPair> pairs_;
  std::map<std::string, double> times_;
  std::map<std::string, std::string> failed_;
};

// Runs the registered benchmarks and prints the ratios; the return value is main's.
inline int orvoRunBenchmarks(int& argc, char** argv, std::vector<OrvoRatioPair> pairs) {
  benchmark::Initialize(&argc, argv);
  OrvoRatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.anyFailed() ? 1 : 0;
}
