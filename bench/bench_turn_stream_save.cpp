// A streaming turn driven into a thread that holds 500 earlier items, one
// hub step per event (drive_turn), as fast as the hub takes them: once with
// the app database and its writer thread, so the running turn is saved in
// batches as it streams (and every iteration ends with the writer's
// commits caught up), and once without a database, where nothing is saved.
// Prints "ratio" = time with the batched saves / time without, per turn,
// and the events per second of each. The disk's sync of the turn's start
// and end, which neither the hub nor the writer's commits wait for, is
// waited for between the timed turns and printed on its own.
#include "bench_app_db.h"

#include "core/model/db/writer.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/hub_startup.h"
#include "core/hub/runs/turn_driver.h"
#include "core/model/rt/local_loop.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace mirvane::core;
using E = zorbel::AgentEvent;

constexpr std::uint64_t kThread = 7;
constexpr std::size_t kEarlier = 500;
constexpr int kEvents = 2000;

// The turn: reasoning, text deltas and tool calls with their results.
std::vector<E> turn_events() {
  std::vector<E> out;
  out.push_back(E::TurnStarted{"turn-bench"});
  for (int i = 0; static_cast<int>(out.size()) < kEvents - 1; ++i) {
    switch (i % 10) {
      case 0:
        out.push_back(E::Reasoning{"Looking at the failing test first. "});
        break;
      case 4:
        out.push_back(E::ToolStart{"call-" + std::to_string(i), "Bash", {}});
        break;
      case 5:
        out.push_back(E::ToolEnd{"call-" + std::to_string(i - 1), true,
                                 "running 12 tests\ntest a ... ok\ntest result: ok. 12 passed", {}});
        break;
      default:
        out.push_back(E::TextDelta{"The fix moves the check before the write, so a failed read "
                                   "can no longer leave a half-written file behind. ",
                                   {}});
    }
  }
  E::TurnEnded end;
  end.turn_id = "turn-bench";
  end.outcome = "completed";
  out.push_back(std::move(end));
  return out;
}

std::vector<ChatItem> history() {
  std::vector<ChatItem> items;
  for (std::size_t i = 0; items.size() < kEarlier; ++i) {
    if (i % 3 == 0) items.emplace_back(UserMessage::from_text("Please look at test " + std::to_string(i)));
    else if (i % 3 == 1) items.emplace_back(AssistantItem{std::string(400, 'a')});
    else items.emplace_back(TurnEnd{});
  }
  return items;
}

// The time spent waiting for the disk after the timed turns (their end's
// sync, and their start's when it is still under way), and how many.
double g_disk_wait_ms = 0;
int g_disk_waits = 0;

// Waits until the writer's durable commits are on the disk, outside the
// timed loop.
void wait_for_disk() {
  const auto start = std::chrono::steady_clock::now();
  db_writer_flush();
  g_disk_wait_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ++g_disk_waits;
}

void drive_turns(benchmark::State& state, StoredState store, bool flush) {
  const auto events = turn_events();
  const auto earlier = history();
  LocalLoop loop;
  auto hub = load_hub_from(std::move(store), loop.spawner(), [](HubNote) {});
  auto reset = [&](HubActor& h) {
    h.state.store.threads.clear();
    Thread t;
    t.id = kThread;
    t.title = "bench";
    t.agent = "claude";
    t.access = "full";
    t.items = earlier;
    h.state.store.threads.push_back(std::move(t));
  };
  // The earlier items are saved before the first turn, as a thread that
  // has run before has them; each turn streams after them.
  hub.update([&](HubActor& h, const HubCtx&) {
    reset(h);
    save_thread_changes(h.state);
  });
  if (flush) db_writer_flush();
  bool turned = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (flush && turned) wait_for_disk();
    turned = true;
    hub.update([&](HubActor& h, const HubCtx&) {
      reset(h);
      // The last turn's items go from the store too, so every turn starts
      // from the same stored state: the earlier items, as after a turn that
      // ended in them.
      save_thread_changes(h.state);
      hub_run(h.state, kThread).stream_saved = StreamSaved{kEarlier, {}};
      for (auto& [id, run] : h.state.runs) run.ended.reset();
      filled(hub_run(h.state, kThread).pending).push_back(
          PendingPrompt{"turn-bench", UserMessage::from_text("fix the test"), {}});
    });
    if (flush) db_writer_flush();
    auto copy = events;
    state.ResumeTiming();
    for (auto& e : copy) {
      hub.update([&](HubActor& h, const HubCtx& c) { drive_turn(h.state, c, kThread, std::move(e)); });
      // The timed saves come due on the loop between events.
      loop.context().restart();
      loop.context().poll();
    }
    if (flush) db_writer_flush_for(kWriterFlushWait, WriterWait::committed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}

void BM_StreamWithBatchedSaves(benchmark::State& state) {
  const auto path = bench_db_path("turn-stream");
  StoredState store;
  store.app_db = bench_db_open(path);
  db_writer_start(*store.app_db, path);
  drive_turns(state, std::move(store), true);
}
BENCHMARK(BM_StreamWithBatchedSaves)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamWithoutSaving(benchmark::State& state) { drive_turns(state, StoredState{}, false); }
BENCHMARK(BM_StreamWithoutSaving)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/mirvane-bench-stream-XXXXXX";
  const char* home = ::mkdtemp(tmpl);
  if (!home) return 1;
  ::setenv("MIRVANE_HOME", home, 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double saved = reporter.time_of("BM_StreamWithBatchedSaves");
  const double bare = reporter.time_of("BM_StreamWithoutSaving");
  if (saved > 0 && bare > 0)
    std::printf("ratio streaming turn with batched saves / without saving: %.2f "
                "(%.0f vs %.0f events/s)\n",
                saved / bare, kEvents / (saved / 1000.0), kEvents / (bare / 1000.0));
  if (g_disk_waits > 0)
    std::printf("disk sync after a turn, untimed: %.2f ms on average\n", g_disk_wait_ms / g_disk_waits);
  benchmark::Shutdown();
  std::fflush(stdout);
  std::_Exit(0);
}
