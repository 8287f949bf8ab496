// The other baseline of the terminal benchmarks: the same `cat` in tmux,
// with one tmux client attached on a pseudo terminal of the same size
// whose output a blocking loop reads to its end (the client leaves when
// the program ends).
#pragma once

#include "platform/process.h"
#include "platform/pty.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

// One timed pass per iteration, `cols` × `rows` cells; skipped when tmux
// cannot start.
inline void tmux_cat(benchmark::State& state, const std::filesystem::path& file, uint16_t cols, uint16_t rows) {
  int round = 0;
  for (auto _ : state) {
    const std::string socket = "bench-cat-" + std::to_string(::getpid()) + "-" + std::to_string(++round);
    mirvane::platform::PtySetup setup;
    setup.program = "tmux";
    setup.argv = {"tmux", "-L", socket, "-f", "/dev/null", "new-session", "cat " + file.string(), ";",
                  "set", "status", "off"};
    setup.env = {"TERM=xterm-256color", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp"};
    setup.cols = cols;
    setup.rows = rows;
    auto child = mirvane::platform::pty_spawn(setup);
    if (!child.ok()) {
      state.SkipWithError(child.error().full().c_str());
      return;
    }
    std::string buf(64 * 1024, '\0');
    size_t total = 0;
    for (;;) {
      ssize_t n = ::read(child->master_fd, buf.data(), buf.size());
      if (n > 0) total += static_cast<size_t>(n);
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
    ::close(child->master_fd);
    (void)mirvane::platform::wait_child(child->pid);
    if (total == 0) state.SkipWithError("tmux wrote nothing");
    benchmark::DoNotOptimize(total);
  }
}
