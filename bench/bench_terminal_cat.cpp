// A local pane's terminal under a flood: `cat` of 50 MB in a shown
// TerminalView on a pseudo terminal, until the view has drawn the end,
// against the same `cat` on a bare forkpty terminal read by a blocking
// loop (no emulator, no painting) and in tmux with one client attached at
// the view's size, runs alternating. Prints the ratios view / bare loop and
// view / tmux, the longest the UI thread went without turning its event
// loop (the UI stall) and the frames painted per second.
#include "desktop/terminal/terminal_view.h"
#include "platform/process.h"
#include "platform/pty.h"

#include "bare_pty_cat.h"
#include "event_loop.h"
#include "ratio_reporter.h"
#include "tmux_pty_cat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::filesystem::path data_file() {
  static const std::filesystem::path p = bench_cat_file("bench-terminal-cat-");
  return p;
}

double worst_stall_ms = 0;
double frames_per_second = 0;

uint16_t view_cols = 80, view_rows = 24;

void BM_BareForkptyCat(benchmark::State& state) { bare_forkpty_cat(state, data_file()); }

void BM_TmuxCat(benchmark::State& state) { tmux_cat(state, data_file(), view_cols, view_rows); }

void BM_ViewCatUntilDrawn(benchmark::State& state) {
  for (auto _ : state) {
    mirvane::desktop::LocalShellStart start;
    start.program = std::vector<std::string>{"/bin/cat", data_file().string()};
    auto view = mirvane::desktop::TerminalView::start_local_shell(start);
    if (!view.ok()) {
      state.SkipWithError(view.error().full().c_str());
      return;
    }
    PaintCounter counter;
    (*view)->installEventFilter(&counter);
    (*view)->resize(1000, 700);
    (*view)->show();
    // The UI thread's stall: the longest gap between turns of a 1 ms timer.
    QElapsedTimer clock, since;
    clock.start();
    since.start();
    double stall = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      stall = std::max(stall, static_cast<double>(since.nsecsElapsed()) / 1e6);
      since.restart();
    });
    tick.start();
    int painted_after_exit = -1;
    while (painted_after_exit < 0 || counter.paints <= painted_after_exit) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (painted_after_exit < 0 && (*view)->has_exited()) {
        painted_after_exit = counter.paints;
        (*view)->update();
      }
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    worst_stall_ms = std::max(worst_stall_ms, stall);
    frames_per_second = seconds > 0 ? counter.paints / seconds : 0;
    state.counters["stall_ms"] = stall;
    state.counters["frames_per_s"] = frames_per_second;
  }
}

// Three runs of each, interleaved (main turns the interleaving on).
BENCHMARK(BM_BareForkptyCat)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ViewCatUntilDrawn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_TmuxCat)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// The cells of the benchmark's view.
void measure_view() {
  mirvane::desktop::LocalShellStart start;
  start.program = std::vector<std::string>{"/bin/true"};
  auto view = mirvane::desktop::TerminalView::start_local_shell(start);
  if (!view.ok()) return;
  (*view)->resize(1000, 700);
  (*view)->show();
  for (int i = 0; i < 100 && (*view)->cols() == 80 && (*view)->rows() == 24; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  view_cols = static_cast<uint16_t>((*view)->cols());
  view_rows = static_cast<uint16_t>((*view)->rows());
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // The two kinds take turns, so a busy machine weighs on both alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  measure_view();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.time_of("BM_BareForkptyCat");
  const double view = reporter.time_of("BM_ViewCatUntilDrawn");
  const double tmux = reporter.time_of("BM_TmuxCat");
  if (bare > 0) std::printf("ratio view/bare: %.2f\n", view / bare);
  if (tmux > 0) std::printf("ratio view/tmux: %.2f (at %dx%d)\n", view / tmux, view_cols, view_rows);
  std::printf("worst UI stall: %.1f ms, frames per second: %.1f\n", worst_stall_ms, frames_per_second);
  std::filesystem::remove(data_file());
  benchmark::Shutdown();
  return 0;
}
