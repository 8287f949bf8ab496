// A one-item change of a 10,000-item thread, from the service's snapshot
// build to the desktop's merged mirror: the build with its delta cache, the
// reply's bytes over a loopback connection, decoding and applying. The
// change itself and the hub's publish pass that follows it (which makes the
// feed store's item hashes current) are outside the timing. The floor is a
// bare loopback round trip of the same bytes. Each reports its slowest
// exchange but one in a hundred and the resident memory.
#include "loopback_line_server.h"
#include "percentile.h"
#include "ratio_reporter.h"
#include "resident_memory.h"
#include "core/hub/desktop/snapshot_builder.h"
#include "core/hub/actor/revision_log.h"
#include "core/links/live/feed_publish.h"
#include "desktop/mirror/apply_snapshot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace codec = mirvane::base::codec;
namespace core = mirvane::core;
namespace desktop = mirvane::desktop;

constexpr int kItems = 10000;
constexpr uint64_t kThread = 7;

// The service side: the hub state and the delta cache, used by the
// server's thread only once the benchmarks run.
struct Service {
  core::HubState state;
  core::DeltaCache cache;
  uint64_t appended = 0;

  // Replaces the last item (the thread keeps its length) and records the
  // change as the hub does.
  void change() {
    auto& t = state.store.threads.front();
    t.items.back() = core::ChatItem(core::AssistantItem{"reply " + std::to_string(++appended)});
    t.updated_at += 1;
    core::revision_log_push(core::HubEvent::thread_changed(kThread));
    core::revision_log_push(std::nullopt);
    core::live_publish_threads(state.store.threads);
  }

  // Answers a deltas pull from `since`.
  std::string reply(uint64_t since) {
    codec::Value params = codec::Value::object();
    params.set("deltas", codec::Value(true));
    params.set("instance", codec::Value(core::service_instance_id()));
    params.set("since", codec::Value(since));
    auto built = core::build_snapshot(state, params, cache);
    return built.ok() ? codec::to_json(*built).value() + "\n" : std::string("null\n");
  }
};

Service g_service;
desktop::HubMirror g_mirror;
std::string g_same_bytes;

// The slowest exchange but one in a hundred, and the process's resident
// memory.
void report_exchanges(benchmark::State& state, std::vector<double> times) {
  state.counters["p99_ms"] = percentile(std::move(times), 99);
  state.counters["rss_kib"] = static_cast<double>(resident_kib());
}

void BM_OneItemDeltaToMirror(benchmark::State& state) {
  // The request line carries the mirror's revision.
  LoopbackLineServer server([](const std::string& line) {
    return g_service.reply(std::stoull(line));
  });
  std::string back;
  std::vector<double> builds;
  for (auto _ : state) {
    state.PauseTiming();
    g_service.change();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!loopback_exchange(server.port(), std::to_string(g_mirror.revision) + "\n", back)) {
      state.SkipWithError("connect failed");
      return;
    }
    auto u = desktop::apply_hub_snapshot_text(g_mirror, back, {});
    if (u.outcome != desktop::MirrorUpdate::Outcome::Applied) {
      state.SkipWithError("not applied");
      return;
    }
    benchmark::DoNotOptimize(u);
    builds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  g_same_bytes = back;
  report_exchanges(state, std::move(builds));
}

void BM_SameBytesOverLoopback(benchmark::State& state) {
  LoopbackLineServer blob([](const std::string&) { return g_same_bytes; });
  std::string back;
  std::vector<double> exchanges;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!loopback_exchange(blob.port(), "1\n", back)) {
      state.SkipWithError("connect failed");
      return;
    }
    benchmark::DoNotOptimize(back);
    exchanges.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  report_exchanges(state, std::move(exchanges));
}

BENCHMARK(BM_OneItemDeltaToMirror)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_SameBytesOverLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/bench-snapshot-delta-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::filesystem::path root = tmpl;
  ::setenv("MIRVANE_HOME", (root / "home").c_str(), 1);
  ::setenv("HOME", (root / "user").c_str(), 1);
  core::Thread t;
  t.id = kThread;
  t.title = "long";
  t.agent = "codex";
  t.access = core::AccessLevel::full;
  for (int i = 0; i < kItems; ++i)
    t.items.push_back(core::ChatItem(core::AssistantItem{"item " + std::to_string(i) +
                                                          std::string(200, 'x')}));
  g_service.state.store.threads.push_back(std::move(t));
  // The first pull is whole and fills the cache; the mirror starts from it.
  codec::Value first = codec::Value::object();
  first.set("deltas", codec::Value(true));
  auto whole = core::build_snapshot(g_service.state, first, g_service.cache);
  if (!whole.ok()) return 1;
  const std::string whole_text = codec::to_json(*whole).value();
  if (desktop::apply_hub_snapshot_text(g_mirror, whole_text, {}).outcome !=
      desktop::MirrorUpdate::Outcome::Applied)
    return 1;
  std::printf("whole snapshot: %zu bytes\n", whole_text.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("delta reply: %zu bytes; mirror thread: %zu items\n", g_same_bytes.size(),
              g_mirror.state.store.threads.front().items.size());
  const double delta = reporter.time_of("BM_OneItemDeltaToMirror");
  const double bare = reporter.time_of("BM_SameBytesOverLoopback");
  if (delta > 0 && bare > 0)
    std::printf("ratio one-item delta build-to-mirror / same bytes over loopback: %.2f (%.1f us over %.1f us)\n",
                delta / bare, delta - bare, bare);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
