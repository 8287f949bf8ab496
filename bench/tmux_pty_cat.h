// The other baseline of the terminal benchmarks: the same `cat` in tmux,
// with one tmux client attached on a pseudo terminal of the same size
// whose output a blocking loop reads to its end (the client leaves when
// the program ends).
#pragma once

#include "bare_pty_cat.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// One timed pass per iteration, `cols` × `rows` cells; skipped when tmux
// cannot start.
inline void tmux_cat(benchmark::State& state, const std::filesystem::path& file, uint16_t cols, uint16_t rows) {
  // The servers' sockets in a folder of this run's, removed at the end.
  const auto sockets = std::filesystem::temp_directory_path() / ("bench-tmux-" + std::to_string(::getpid()));
  std::filesystem::create_directories(sockets);
  int round = 0;
  for (auto _ : state) {
    const std::string socket = "cat-" + std::to_string(++round);
    mirvane::platform::PtySetup setup;
    setup.program = "tmux";
    setup.argv = {"tmux", "-L", socket, "-f", "/dev/null", "new-session", "cat " + file.string(), ";",
                  "set", "status", "off"};
    setup.env = {"TERM=xterm-256color", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp",
                 "TMUX_TMPDIR=" + sockets.string()};
    setup.cols = cols;
    setup.rows = rows;
    auto child = mirvane::platform::pty_spawn(setup);
    if (!child.ok()) {
      state.SkipWithError(child.error().full().c_str());
      return;
    }
    const size_t total = drain_pty(*child);
    if (total == 0) state.SkipWithError("tmux wrote nothing");
    benchmark::DoNotOptimize(total);
  }
  std::error_code ignored;
  std::filesystem::remove_all(sockets, ignored);
}
