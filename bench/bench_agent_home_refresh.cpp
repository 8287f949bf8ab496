// The isolated-home refresh when nothing changed (the pass the service runs
// every 10 seconds and before every agent listing), against a bare stat()
// of the same files: the user's files it mirrors and the MCP configuration
// files it keeps.
#include "core/links/agents/agent_home_refresh.h"
#include "core/links/agents/agent_homes.h"
#include "core/links/agents/mcp_entries.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path g_root;
std::vector<fs::path> g_files;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  g_files.push_back(p);
}

void set_up() {
  g_root = fs::temp_directory_path() / ("mirvane-bench-refresh-" + std::to_string(::getpid()));
  const fs::path user = g_root / "user";
  ::setenv("HOME", user.c_str(), 1);
  ::setenv("MIRVANE_HOME", (g_root / "app").c_str(), 1);
  ::setenv("ZORBEL_HOME", (g_root / "app" / "agent").c_str(), 1);
  fs::create_directories(g_root / "app");
  std::ofstream(g_root / "app" / "automation.json") << R"({"browser_use_enabled": true})";
  // Homes the size of a well-used machine's top levels.
  for (int i = 0; i < 25; ++i) put(user / ".codex" / ("file" + std::to_string(i) + ".json"), "{}");
  put(user / ".codex" / "auth.json", "{}");
  put(user / ".codex" / "config.toml", "model = \"o3\"\n");
  for (int i = 0; i < 25; ++i) put(user / ".claude" / ("file" + std::to_string(i) + ".json"), "{}");
  put(user / ".claude" / ".credentials.json", "{}");
  for (int i = 0; i < 10; ++i) put(user / ".kiro" / ("token" + std::to_string(i) + ".json"), "{}");
  for (int i = 0; i < 10; ++i) put(user / ".gemini" / "antigravity" / ("f" + std::to_string(i)), "x");
  put(user / ".gemini" / "settings.json", "{}");
  put(user / ".cursor" / "mcp.json", "{}");
  put(user / ".config" / "opencode" / "opencode.json", "{}");
  mirvane::core::AgentHomeIsolation homes;
  homes.codex_home = user / ".codex";
  homes.claude_config_dir = user / ".claude";
  homes.kiro_home = user / ".kiro";
  mirvane::core::agent_home_isolation_set(homes);
  // The first pass copies and writes; the measured ones find nothing to do.
  mirvane::core::refresh_agent_homes();
  mirvane::core::refresh_agent_homes();
}

void BM_RefreshUnchanged(benchmark::State& state) {
  for (auto _ : state) mirvane::core::refresh_agent_homes();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_BareStat(benchmark::State& state) {
  struct stat st {};
  for (auto _ : state) {
    for (const auto& f : g_files) benchmark::DoNotOptimize(::stat(f.c_str(), &st));
  }
}

BENCHMARK(BM_RefreshUnchanged)->UseRealTime();
BENCHMARK(BM_BareStat)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  set_up();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double refresh = reporter.time_of("BM_RefreshUnchanged");
  const double bare = reporter.time_of("BM_BareStat");
  if (refresh > 0 && bare > 0)
    std::printf("isolated-home refresh with nothing changed vs a bare stat of its %zu files: ratio %.2f\n",
                g_files.size(), refresh / bare);
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}
