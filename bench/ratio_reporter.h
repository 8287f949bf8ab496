// The console reporter of the benchmarks that compare two approaches: it
// keeps each benchmark's real time per iteration for the "ratio" line, and
// the resident memory a run reports in its "rss_kib" counter.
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
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
      if (auto it = r.counters.find("rss_kib"); it != r.counters.end()) rss[r.benchmark_name()] = it->second.value;
    }
  }

  // The time of the first run whose name starts with `name` (a run's name
  // carries its options, such as "/real_time"); 0 when there is none.
  double time_of(std::string_view name) const {
    return first_of(times, name);
  }
  // The same for the "rss_kib" counter.
  double rss_of(std::string_view name) const { return first_of(rss, name); }

  std::map<std::string, double> times;
  std::map<std::string, double> rss;

 private:
  static double first_of(const std::map<std::string, double>& values, std::string_view name) {
    for (const auto& [run, v] : values)
      if (run.rfind(name, 0) == 0) return v;
    return 0;
  }
};
