// The baseline of the terminal benchmarks: `cat` of a 50 MB text file on
// a bare forkpty terminal, read by a blocking loop (no emulator, no
// painting, no queue).
#pragma once

#include "platform/process.h"
#include "platform/pty.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A 50 MB file of text lines in the temporary folder, written at each
// call under a name with `prefix` and the process id.
inline std::filesystem::path bench_cat_file(const std::string& prefix) {
  auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
  std::ofstream out(path);
  const std::string line = "the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOP\n";
  for (size_t written = 0; written < 50u << 20; written += line.size()) out << line;
  return path;
}

// Reads a pseudo terminal's master `child` to its end, closes it and reaps
// the child; the bytes read.
inline size_t drain_pty(const mirvane::platform::PtyChild& child) {
  std::string buf(64 * 1024, '\0');
  size_t total = 0;
  for (;;) {
    ssize_t n = ::read(child.master_fd, buf.data(), buf.size());
    if (n > 0) total += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  ::close(child.master_fd);
  (void)mirvane::platform::wait_child(child.pid);
  return total;
}

// One timed pass per iteration: `cat file` on a bare pseudo terminal read
// to its end.
inline void bare_forkpty_cat(benchmark::State& state, const std::filesystem::path& file) {
  for (auto _ : state) {
    mirvane::platform::PtySetup setup;
    setup.program = "/bin/cat";
    setup.argv = {"cat", file.string()};
    setup.env = {"TERM=xterm-256color"};
    auto child = mirvane::platform::pty_spawn(setup);
    if (!child.ok()) {
      state.SkipWithError(child.error().full().c_str());
      return;
    }
    benchmark::DoNotOptimize(drain_pty(*child));
  }
}
