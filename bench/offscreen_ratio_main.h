// The main of a desktop benchmark that compares two of its cases on Qt's
// offscreen platform: runs every registered case, then prints
// "ratio <what>: <ours / base> (<ours> ms over <base> ms)" when both ran,
// for one comparison or several.
#pragma once

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Two cases compared: ours over the base, and what the line calls them.
struct RatioPair {
  const char* ours;
  const char* base;
  std::string what;
};

// The same main for several comparisons, one "ratio" line each.
inline int offscreen_ratios_main(int argc, char** argv, const std::vector<RatioPair>& pairs, int decimals = 1) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const RatioPair& pair : pairs) {
    const double ours = reporter.time_of(pair.ours);
    const double base = reporter.time_of(pair.base);
    if (ours > 0 && base > 0)
      std::printf("ratio %s: %.2f (%.*f ms over %.*f ms)\n", pair.what.c_str(), ours / base, decimals, ours, decimals,
                  base);
  }
  benchmark::Shutdown();
  return 0;
}

inline int offscreen_ratio_main(int argc, char** argv, const char* ours_case, const char* base_case,
                                const std::string& what, int decimals = 1) {
  return offscreen_ratios_main(argc, argv, {RatioPair{ours_case, base_case, what}}, decimals);
}
