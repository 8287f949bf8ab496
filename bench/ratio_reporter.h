// The console reporter of the benchmarks that compare two approaches: it
// keeps each benchmark's real time per iteration for the "ratio" line.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
  }

  // The time of the first run whose name starts with `name` (a run's name
  // carries its options, such as "/real_time"); 0 when there is none.
  double time_of(std::string_view name) const {
    for (const auto& [run, t] : times)
      if (run.rfind(name, 0) == 0) return t;
    return 0;
  }

  std::map<std::string, double> times;
};
