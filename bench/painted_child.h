// Runs a Qt program that carries the paint probe as a child process per
// iteration: the time from its start to its first painted frame, and its
// resident memory then (the "rss_kib" counter, averaged over iterations).
#pragma once

#include "platform/process.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

// The child's "painted <KiB>" line: its resident KiB, or -1 when it ended
// without one.
inline long read_painted(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  if (line.rfind("painted ", 0) != 0) return -1;
  return std::stol(line.substr(8));
}

inline void run_painted_children(benchmark::State& state, const mirvane::platform::ProcessSetup& setup) {
  namespace platform = mirvane::platform;
  double rss = 0;
  for (auto _ : state) {
    auto child = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::pipe,
                                               platform::StdioMode::null});
    if (!child.ok()) {
      state.SkipWithError(child.error().full().c_str());
      return;
    }
    const long kib = read_painted(child->stdout_fd);
    state.PauseTiming();
    ::close(child->stdout_fd);
    (void)platform::wait_child(child->pid);
    state.ResumeTiming();
    if (kib < 0) {
      state.SkipWithError("the child ended before its first frame");
      return;
    }
    rss += static_cast<double>(kib);
  }
  state.counters["rss_kib"] = benchmark::Counter(rss, benchmark::Counter::kAvgIterations);
}
