// What a persistent terminal adds to a program's output: `cat` of 50 MB in
// a 100x30 session (read from the pseudo terminal, fed through the emulator
// core, queued for one attached viewer and taken from its queue) against
// the same `cat` on a bare forkpty terminal read by a blocking loop, and in
// tmux with one client attached. Prints the ratios session / bare loop and
// session / tmux, then the memory of 20 sessions whose history is full.
#include "resident_memory.h"
#include "base/runtime.h"
#include "core/links/pty_host/pty_session.h"
#include "platform/process.h"
#include "platform/pty.h"

#include "bare_pty_cat.h"
#include "ratio_reporter.h"
#include "tmux_pty_cat.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace asio = boost::asio;
using mirvane::core::PtySession;
using mirvane::core::SessionStart;

std::filesystem::path data_file() {
  static const std::filesystem::path p = bench_cat_file("bench-pty-");
  return p;
}

constexpr uint16_t kCols = 100, kRows = 30;

void BM_BareForkptyRead(benchmark::State& state) { bare_forkpty_cat(state, data_file()); }
BENCHMARK(BM_BareForkptyRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TmuxOneClient(benchmark::State& state) { tmux_cat(state, data_file(), kCols, kRows); }
BENCHMARK(BM_TmuxOneClient)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SessionToOneViewer(benchmark::State& state) {
  auto ex = mirvane::base::agent_runtime().executor();
  for (auto _ : state) {
    SessionStart start;
    start.id = "bench";
    start.command = "cat " + data_file().string();
    start.cols = kCols;
    start.rows = kRows;
    auto session = PtySession::start(start, ex);
    if (!session.ok()) {
      state.SkipWithError(session.error().full().c_str());
      return;
    }
    auto viewer = (*session)->attach(ex, false);
    auto done = asio::co_spawn(
        ex,
        [viewer]() -> asio::awaitable<size_t> {
          size_t total = 0;
          for (;;) {
            auto m = co_await viewer->next();
            if (!m) break;
            if (m->text && m->data == R"({"exit":true})") break;
            total += m->data.size();
          }
          co_return total;
        },
        asio::use_future);
    benchmark::DoNotOptimize(done.get());
    viewer->close();
  }
}
BENCHMARK(BM_SessionToOneViewer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 20 sessions whose history holds its 10,000 lines.
void report_rss() {
  auto ex = mirvane::base::agent_runtime().executor();
  const long before = resident_kib();
  std::vector<std::shared_ptr<PtySession>> sessions;
  for (int i = 0; i < 20; ++i) {
    SessionStart start;
    start.id = "rss-" + std::to_string(i);
    start.command = "seq -f '%060g line of history' 1 12000; sleep 600";
    auto s = PtySession::start(start, ex);
    if (s.ok()) sessions.push_back(std::move(*s));
  }
  for (auto& s : sessions)
    while (s->read(1, false).find("12000 line") == std::string::npos) ::usleep(20000);
  std::printf("rss of %zu full sessions: %ld KiB (%ld KiB each)\n", sessions.size(), resident_kib() - before,
              sessions.empty() ? 0 : (resident_kib() - before) / static_cast<long>(sessions.size()));
  for (auto& s : sessions) s->hang_up();
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("SHELL", "/bin/sh", 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.time_of("BM_BareForkptyRead");
  const double session = reporter.time_of("BM_SessionToOneViewer");
  const double tmux = reporter.time_of("BM_TmuxOneClient");
  if (bare > 0) std::printf("ratio session/bare: %.2f\n", session / bare);
  if (tmux > 0) std::printf("ratio session/tmux: %.2f\n", session / tmux);
  report_rss();
  std::filesystem::remove(data_file());
  benchmark::Shutdown();
  return 0;
}
