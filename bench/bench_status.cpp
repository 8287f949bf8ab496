// What `mirvane status --json` costs against a running service, next to the
// bare start of the program (`mirvane --version`) and to the start of
// /bin/true: all as child processes, the program's in a private app home
// with `mirvane serve` running. Prints "ratio" = status / version (the price
// of the report's service calls and file checks over the process start
// itself), and the ratios of --version and of status to /bin/true (the
// program's start-up against a process that does nothing).
#include "platform/process.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct Home {
  fs::path root;
  Home() {
    std::string tmpl = (fs::temp_directory_path() / "mirvane-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    fs::create_directories(root / "user");
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"MIRVANE_HOME", (root / "home").string()},
            {"HOME", (root / "user").string()},
            {"ZORBEL_NO_LOGIN_SHELL", "1"},
            {"ZORBEL_HOME", std::nullopt},
            {"MIRVANE_SERVICE_UNIT", std::nullopt}};
  }
};

const Home& home() {
  static const Home h;
  return h;
}

// One `mirvane serve` for the whole run, stopped at exit.
struct Service {
  pid_t pid = -1;
  Service() {
    mirvane::platform::ProcessSetup setup;
    setup.argv = {MIRVANE_EXE, "serve"};
    setup.env = home().env();
    auto child = mirvane::platform::spawn_piped(
        setup, {mirvane::platform::StdioMode::null, mirvane::platform::StdioMode::null,
                mirvane::platform::StdioMode::null});
    if (child.ok()) pid = child->pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(home().root / "home" / "cli.json") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~Service() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      (void)mirvane::platform::wait_child(pid);
    }
  }
};

void run(benchmark::State& state, std::vector<std::string> argv) {
  mirvane::platform::ProcessSetup setup;
  setup.argv = std::move(argv);
  setup.env = home().env();
  for (auto _ : state) {
    auto r = mirvane::platform::run_capture(setup, {}, std::chrono::seconds(60));
    if (!r.ok() || r->status.code != 0) {
      state.SkipWithError("the command failed");
      return;
    }
    benchmark::DoNotOptimize(r->out);
  }
}

void BM_True(benchmark::State& state) { run(state, {"/bin/true"}); }
BENCHMARK(BM_True)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Version(benchmark::State& state) { run(state, {MIRVANE_EXE, "--version"}); }
BENCHMARK(BM_Version)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_StatusJson(benchmark::State& state) {
  static Service service;
  run(state, {MIRVANE_EXE, "status", "--json"});
}
BENCHMARK(BM_StatusJson)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double status = reporter.time_of("BM_StatusJson");
  double version = reporter.time_of("BM_Version");
  if (status > 0 && version > 0)
    std::printf("ratio status --json / --version: %.3f (%.1f ms over %.1f ms)\n", status / version,
                status - version, version);
  const double truth = reporter.time_of("BM_True");
  if (truth > 0 && version > 0)
    std::printf("ratio --version / true: %.3f (%.2f ms against %.2f ms)\n", version / truth, version, truth);
  if (truth > 0 && status > 0)
    std::printf("ratio status --json / true: %.3f (%.2f ms against %.2f ms)\n", status / truth, status, truth);
  benchmark::Shutdown();
  return 0;
}
