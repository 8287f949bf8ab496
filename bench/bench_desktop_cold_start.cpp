// The desktop's cold start against a running `mirvane serve` whose app
// database holds one thread of 10,000 items and two remembered windows,
// each workspace with a theme of its own: from starting the desktop
// process to the first painted frame of both main windows (attach with
// `hello`, the whole first snapshot, the mirror, two themed windows, the
// thread listed), and its resident memory then; against the smallest Qt
// program that shows a window. Both run as processes of their own on Qt's
// offscreen platform, each started anew per iteration. The desktop is the
// built program itself, started as a user starts it, with the paint probe
// preloaded into it: what it links, loads and does before its first frame
// is what `mirvane` does. The ratio compares the median starts of the two
// taken in turn (desktop, minimal, desktop, ...), so that what else loads
// the machine meanwhile weighs on both alike.
#include "painted_child.h"
#include "percentile.h"
#include "ratio_reporter.h"
#include "core/model/db/app_db.h"
#include "core/model/db/settings.h"
#include "core/model/db/thread_db.h"
#include "core/model/workspaces/workspace.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace core = mirvane::core;
namespace platform = mirvane::platform;

constexpr int kItems = 10000;
constexpr size_t kWindows = 2;

platform::ProcessSetup child_setup(std::vector<std::string> argv) {
  platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  setup.env["QT_QPA_PLATFORM"] = "offscreen";
  setup.env["DISPLAY"] = std::nullopt;
  setup.env["WAYLAND_DISPLAY"] = std::nullopt;
  setup.env["MIRVANE_NO_UPDATES"] = "1";
  return setup;
}

// The frame counts once both main windows painted (they open on the first
// snapshot, the thread mirrored).
platform::ProcessSetup desktop_setup() {
  auto setup = child_setup({MIRVANE_EXE});
  setup.env["LD_PRELOAD"] = PAINT_PROBE_PRELOAD;
  setup.env["PAINT_PROBE_CLASS"] = "mirvane::desktop::MainWindow";
  setup.env["PAINT_PROBE_WINDOWS"] = std::to_string(kWindows);
  return setup;
}

platform::ProcessSetup minimal_setup() { return child_setup({MINIMAL_QT_WINDOW}); }

void BM_DesktopColdStart(benchmark::State& state) { run_painted_children(state, desktop_setup()); }

void BM_MinimalQtWindow(benchmark::State& state) { run_painted_children(state, minimal_setup()); }

BENCHMARK(BM_DesktopColdStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_MinimalQtWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

constexpr int kTurns = 21;

bool seed_thread(const std::filesystem::path& db_path) {
  auto db = core::db_open_connection(db_path);
  if (!db.ok()) return false;
  core::Thread t;
  t.id = 1;
  t.title = "long";
  t.agent = "codex";
  t.access = core::AccessLevel::full;
  t.updated_at = 1;
  t.workspace = "w1";
  for (int i = 0; i < kItems; ++i)
    t.items.push_back(core::ChatItem(core::AssistantItem{"item " + std::to_string(i) + std::string(200, 'x')}));
  std::vector<core::Thread> threads;
  threads.push_back(std::move(t));
  if (!core::db_save_threads(*db, threads).ok()) return false;
  // Two workspaces, each remembered in a window of its own with its theme.
  std::vector<core::Workspace> workspaces(2);
  workspaces[0].id = "w1";
  workspaces[0].title = "Work";
  workspaces[1].id = "w2";
  workspaces[1].title = "Play";
  core::db_settings_put_json_logged(*db, "workspaces", workspaces);
  core::db_settings_put_json_logged(*db, "windows", std::vector<std::string>{"w1", "w2"});
  core::db_settings_put_json_logged(*db, "workspace_themes",
                                    std::map<std::string, std::string>{{"w1", "default-dark"}, {"w2", "daylight"}});
  return true;
}

// Polls `cond` every 20 ms for up to 60 s.
template <class F>
bool poll_until(F&& cond) {
  for (int i = 0; i < 3000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/bench-desktop-cold-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::filesystem::path root = tmpl;
  const std::filesystem::path home = root / "home";
  ::setenv("MIRVANE_HOME", home.c_str(), 1);
  ::setenv("HOME", (root / "user").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("MIRVANE_SERVICE_UNIT");
  std::filesystem::create_directories(root / "user");
  int code = 1;
  if (!seed_thread(home / "mirvane.db")) {
    std::fprintf(stderr, "cannot store the thread\n");
  } else {
    platform::ProcessSetup serve;
    serve.argv = {MIRVANE_EXE, "serve"};
    // A benchmark that is killed takes its service with it.
    serve.die_with_parent = true;
    auto child = platform::spawn_piped(serve, {platform::StdioMode::null, platform::StdioMode::null,
                                               platform::StdioMode::null});
    if (!child.ok()) {
      std::fprintf(stderr, "cannot start the service: %s\n", child.error().full().c_str());
    } else if (!poll_until([&] { return std::filesystem::exists(home / "cli.json"); })) {
      std::fprintf(stderr, "the service did not come up\n");
    } else {
      std::printf("service: a thread of %d items\n", kItems);
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      std::vector<double> desktop_ms, minimal_ms;
      bool turns_painted = true;
      for (int turn = 0; turn < kTurns; ++turn) {
        auto desktop = start_painted_child(desktop_setup());
        auto minimal = start_painted_child(minimal_setup());
        if (!desktop.ok() || !minimal.ok()) {
          const auto& failed = desktop.ok() ? minimal : desktop;
          std::fprintf(stderr, "a start taken in turn failed: %s\n", failed.error().full().c_str());
          turns_painted = false;
          break;
        }
        desktop_ms.push_back(desktop->ms);
        minimal_ms.push_back(minimal->ms);
      }
      if (turns_painted) {
        const double desktop = percentile(desktop_ms, 50);
        const double minimal = percentile(minimal_ms, 50);
        std::printf("ratio desktop cold start to the first frame of two themed windows / minimal Qt window: %.2f "
                    "(median of %d starts each, taken in turn: %.1f ms over %.1f ms)\n",
                    desktop / minimal, kTurns, desktop, minimal);
      }
      const double desktop_rss = reporter.rss_of("BM_DesktopColdStart");
      const double minimal_rss = reporter.rss_of("BM_MinimalQtWindow");
      if (desktop_rss > 0 && minimal_rss > 0)
        std::printf("ratio desktop resident memory at first frame / minimal Qt window: %.2f (%.0f KiB over %.0f KiB)\n",
                    desktop_rss / minimal_rss, desktop_rss, minimal_rss);
      code = turns_painted ? 0 : 1;
    }
    if (child.ok()) {
      ::kill(child->pid, SIGTERM);
      (void)platform::wait_child(child->pid);
    }
  }
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return code;
}
