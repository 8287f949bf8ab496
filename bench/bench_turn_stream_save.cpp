// A streaming turn driven into a thread that holds 500 earlier items, one
// hub step per event (drive_turn), as fast as the hub takes them: on a hub
// with the app database and its writer thread, so the running turn is saved
// in batches as it streams (and each turn's time runs until the writer's
// commits have caught up), and on a hub without a database, where nothing
// is saved. The table gives each kind on its own; "ratio" = time with the
// batched saves / time without, from turns of the two kinds taken in turn
// (the median turn of each), with the events per second of each. The disk's
// sync of the turn's start and end, which neither the hub nor the writer's
// commits wait for, is waited for between the timed turns and printed on
// its own.
#include "bench_app_db.h"

#include "core/model/db/writer.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/setup/hub_boot.h"
#include "core/hub/runs/turn_driver.h"
#include "core/model/rt/local_loop.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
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
  end.outcome = zorbel::TurnOutcome::completed;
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
// timed turns.
void wait_for_disk() {
  const auto start = std::chrono::steady_clock::now();
  db_writer_flush();
  g_disk_wait_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ++g_disk_waits;
}

// A hub with the bench thread, which streams one turn at a time into it:
// with the app database (`saved`), whose writer saves the turn in batches,
// or without one.
class Stream {
 public:
  Stream(StoredState store, bool saved)
      : saved_(saved), events_(turn_events()), earlier_(history()),
        hub_(load_hub_from(std::move(store), loop_.spawner(), [](HubNote) {})) {
    // The earlier items are saved before the first turn, as a thread that
    // has run before has them; each turn streams after them.
    hub_.update([&](HubActor& h, const HubCtx&) {
      reset(h);
      save_thread_changes(h.state);
    });
    if (saved_) db_writer_flush();
  }

  // One turn; returns the milliseconds from its first event to its last
  // one handled, and with the database to the writer's last commit.
  double turn() {
    if (saved_ && turned_) wait_for_disk();
    turned_ = true;
    hub_.update([&](HubActor& h, const HubCtx&) {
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
    if (saved_) db_writer_flush();
    auto copy = events_;
    const auto start = std::chrono::steady_clock::now();
    for (auto& e : copy) {
      hub_.update([&](HubActor& h, const HubCtx& c) { drive_turn(h.state, c, kThread, std::move(e)); });
      // The timed saves come due on the loop between events.
      loop_.context().restart();
      loop_.context().poll();
    }
    if (saved_) db_writer_flush_for(kWriterFlushWait, WriterWait::committed);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  void reset(HubActor& h) {
    h.state.store.threads.clear();
    Thread t;
    t.id = kThread;
    t.title = "bench";
    t.agent = "claude";
    t.access = AccessLevel::full;
    t.items = earlier_;
    h.state.store.threads.push_back(std::move(t));
  }

  bool saved_;
  bool turned_ = false;
  std::vector<E> events_;
  std::vector<ChatItem> earlier_;
  LocalLoop loop_;
  HubCell hub_;
};

StoredState store_with_database() {
  const auto path = bench_db_path("turn-stream");
  StoredState store;
  store.app_db = bench_db_open(path);
  db_writer_start(*store.app_db, path);
  return store;
}

Stream& saved_stream() {
  static Stream s(store_with_database(), true);
  return s;
}

Stream& bare_stream() {
  static Stream s(StoredState{}, false);
  return s;
}

void drive(benchmark::State& state, Stream& stream) {
  for (auto _ : state) state.SetIterationTime(stream.turn() / 1000.0);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEvents));
}

void BM_StreamWithBatchedSaves(benchmark::State& state) { drive(state, saved_stream()); }
BENCHMARK(BM_StreamWithBatchedSaves)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_StreamWithoutSaving(benchmark::State& state) { drive(state, bare_stream()); }
BENCHMARK(BM_StreamWithoutSaving)->Unit(benchmark::kMillisecond)->UseManualTime();

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/mirvane-bench-stream-XXXXXX";
  const char* home = ::mkdtemp(tmpl);
  if (!home) return 1;
  ::setenv("MIRVANE_HOME", home, 1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio comes from turns of the two kinds taken in turn, so a machine
  // that other work loads weighs on both alike: the median turn of each.
  constexpr int kPairs = 101;
  std::vector<double> saved, bare;
  for (int i = 0; i < kPairs; ++i) {
    if (i % 2 == 0) {
      saved.push_back(saved_stream().turn());
      bare.push_back(bare_stream().turn());
    } else {
      bare.push_back(bare_stream().turn());
      saved.push_back(saved_stream().turn());
    }
  }
  const double with_saves = median(saved);
  const double without = median(bare);
  if (with_saves > 0 && without > 0)
    std::printf("ratio streaming turn with batched saves / without saving: %.2f "
                "(median of %d turns each, taken in turn: %.2f vs %.2f ms, %.0f vs %.0f events/s)\n",
                with_saves / without, kPairs, with_saves, without, kEvents / (with_saves / 1000.0),
                kEvents / (without / 1000.0));
  if (g_disk_waits > 0)
    std::printf("disk sync after a turn, untimed: %.2f ms on average\n", g_disk_wait_ms / g_disk_waits);
  benchmark::Shutdown();
  std::fflush(stdout);
  // The database (about 100 MB after a run) and the home go with the run;
  // the writer's open handle keeps nothing once they are unlinked.
  std::error_code ec;
  std::filesystem::remove_all(bench_db_path("turn-stream").parent_path(), ec);
  std::filesystem::remove_all(home, ec);
  std::_Exit(0);
}
