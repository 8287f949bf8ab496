// The main of a desktop benchmark that compares two of its cases on Qt's
// offscreen platform: runs every registered case, then prints
// "ratio <what>: <ours / base> (<ours> ms over <base> ms)" when both ran.
#pragma once

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

inline int offscreen_ratio_main(int argc, char** argv, const char* ours_case, const char* base_case,
                                const std::string& what, int decimals = 1) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time_of(ours_case);
  const double base = reporter.time_of(base_case);
  if (ours > 0 && base > 0)
    std::printf("ratio %s: %.2f (%.*f ms over %.*f ms)\n", what.c_str(), ours / base, decimals, ours, decimals, base);
  benchmark::Shutdown();
  return 0;
}
