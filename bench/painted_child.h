// Runs a Qt program that carries the paint probe as a child process: the
// time from its start to its first painted frame, and its resident memory
// then. `run_painted_children` does so once per benchmark iteration (the
// "rss_kib" counter, averaged over iterations); `start_painted_child` once.
#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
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

struct PaintedStart {
  double ms = 0;  // from the start of the child to its "painted" line
  long kib = 0;
};

// One start of the child, which is reaped before this returns (its end is
// not timed). An error when it cannot start or ends before painting.
inline mirvane::base::Result<PaintedStart> start_painted_child(const mirvane::platform::ProcessSetup& setup) {
  namespace platform = mirvane::platform;
  const auto begin = std::chrono::steady_clock::now();
  auto child = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::pipe,
                                             platform::StdioMode::null});
  if (!child.ok()) return std::move(child).error();
  const long kib = read_painted(child->stdout_fd);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  ::close(child->stdout_fd);
  (void)platform::wait_child(child->pid);
  if (kib < 0) return mirvane::base::make_error("the child ended before its first frame");
  return PaintedStart{ms, kib};
}

inline void run_painted_children(benchmark::State& state, const mirvane::platform::ProcessSetup& setup) {
  double rss = 0;
  for (auto _ : state) {
    auto start = start_painted_child(setup);
    if (!start.ok()) {
      state.SkipWithError(start.error().full().c_str());
      return;
    }
    state.SetIterationTime(start->ms / 1000);
    rss += static_cast<double>(start->kib);
  }
  state.counters["rss_kib"] = benchmark::Counter(rss, benchmark::Counter::kAvgIterations);
}
