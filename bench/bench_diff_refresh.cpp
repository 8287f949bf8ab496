// The git panel's refresh of a 100,000-line working-copy diff, from the
// refresh to the first painted frame of the diff view (git, parsing, layout
// and paint), against running `git diff HEAD` in the same repository.
// Qt's offscreen platform, one process.
#include "ratio_reporter.h"
#include "core/links/exec/device_exec.h"
#include "core/links/exec/git_working_diff.h"
#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/views/qt_surfaces.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace mirvane;
namespace fs = std::filesystem;

constexpr int kChangedLines = 50000;  // each shows as one deleted and one added line

const fs::path& repo() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("mirvane-bench-diff-" + std::to_string(::getpid()));
    fs::create_directories(d);
    auto write = [&](const std::string& suffix) {
      std::ofstream out(d / "big.txt");
      for (int i = 0; i < kChangedLines; ++i) out << "line " << i << suffix << "\n";
    };
    write("");
    const std::string git = "cd '" + d.string() + "' && git -c user.name=b -c user.email=b@b ";
    if (std::system((git + "init -q && " + git + "add -A && " + git + "commit -qm one").c_str()) != 0)
      std::abort();
    write(" changed");
    return d;
  }();
  return dir;
}

// Runs the job and its step at once: the benchmark measures the work, not
// the hand-over between threads.
desktop::SurfaceBackground inline_background() {
  return [](std::function<desktop::UiStep()> job) {
    if (auto step = job()) step();
  };
}

void BM_PanelRefreshToPaint(benchmark::State& bench) {
  desktop::KitContext kit;
  const desktop::BuiltTheme theme = desktop::build_theme("daylight", false, desktop::Typography{});
  desktop::SurfaceContext context;
  context.folder = repo();
  for (auto _ : bench) {
    desktop::QtDiffSurface surface(context, inline_background(), core::git_working_diff, kit, theme);
    auto* view = surface.view();
    view->resize(1000, 800);
    view->show();
    QApplication::sendPostedEvents();
    view->grab();
    if (surface.panel().files().empty()) bench.SkipWithError("no diff");
  }
}

void BM_GitDiffHead(benchmark::State& bench) {
  for (auto _ : bench) {
    auto out = core::git_run_on_device(std::nullopt, repo(), {"diff", "HEAD", "--no-color"});
    if (!out || out->empty()) bench.SkipWithError("no diff");
  }
}

BENCHMARK(BM_PanelRefreshToPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GitDiffHead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time_of("BM_PanelRefreshToPaint");
  const double git = reporter.time_of("BM_GitDiffHead");
  if (ours > 0 && git > 0)
    std::printf("ratio git panel refresh to first paint / git diff HEAD, %d diff lines: %.2f (%.1f ms over %.1f ms)\n",
                2 * kChangedLines, ours / git, ours, git);
  std::error_code ec;
  fs::remove_all(repo(), ec);
  benchmark::Shutdown();
  return 0;
}
