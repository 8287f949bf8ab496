// The scheduler pass over 1,000 stored tasks, none due and the table
// unchanged since the last pass, against the one statement it cannot do
// without: the stamp query of the task table. The pass should cost little
// more than that query. Prints "ratio" = pass / stamp query.
#include "core/model/db/task_store.h"
#include "core/links/inbox/hub_queue.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/tasks/hub_scheduler.h"
#include "core/hub/setup/hub_boot.h"
#include "core/model/rt/local_loop.h"
#include "core/model/tasks/schedule_rules.h"

#include "bench_app_db.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace mirvane::core;

constexpr int kTasks = 1000;

// A thousand tasks of every kind, all due later than the pass looks.
StoredState thousand_tasks(const std::filesystem::path& path) {
  StoredState s;
  s.app_db = bench_db_open(path);
  const int64_t later = utc_now_secs() + 30 * 86400;
  for (int i = 0; i < kTasks; ++i) {
    ScheduledTask t;
    t.id = fmt::format("task_{:04}", i);
    t.title = "Task " + std::to_string(i);
    t.prompt = "Summarise what changed.";
    t.enabled = i % 10 != 0;
    t.schedule = i % 3 == 0   ? Schedule{ScheduleKind::Cron, "0 9 * * 1-5", "Europe/Berlin"}
                 : i % 3 == 1 ? Schedule{ScheduleKind::Every, "2h", ""}
                              : Schedule{ScheduleKind::At, "2099-01-01T09:00:00+00:00", ""};
    t.missed = i % 2 ? Missed::Skip : Missed::Once;
    t.context.agent = "claude";
    t.context.access = AccessLevel::full;
    t.next_run_at = later + i;
    t.last_status = RunStatus::Succeeded;
    s.tasks.push_back(std::move(t));
  }
  return s;
}

void BM_PassNoneDue(benchmark::State& state) {
  const auto path = bench_db_path("sched");
  LocalLoop loop;
  auto hub = load_hub_from(thousand_tasks(path), loop.spawner(), [](HubNote) {});
  hub.update([](HubActor& h, const HubCtx&) { save_desktop_changes(h.state); });
  // The first pass takes in the stamp of that save.
  hub.update([](HubActor& h, const HubCtx& c) { hub_run_due_tasks(h.state, c); });
  for (auto _ : state)
    hub.update([](HubActor& h, const HubCtx& c) { hub_run_due_tasks(h.state, c); });
  sync_hub_uninstall();
  std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_PassNoneDue)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StampQueryAlone(benchmark::State& state) {
  const auto path = bench_db_path("sched");
  StoredState s = thousand_tasks(path);
  if (!db_save_scheduled_tasks(*s.app_db, s.tasks).ok()) state.SkipWithError("save failed");
  for (auto _ : state) benchmark::DoNotOptimize(db_scheduled_tasks_stamp(*s.app_db));
  std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_StampQueryAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The hub's start-up touches the app home: keep it in a folder of its own.
  auto home = std::filesystem::temp_directory_path() / ("mirvane-bench-home-" + std::to_string(::getpid()));
  ::setenv("MIRVANE_HOME", home.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  std::printf("tasks: %d, none due, table unchanged\n", kTasks);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double pass = reporter.time_of("BM_PassNoneDue");
  const double stamp = reporter.time_of("BM_StampQueryAlone");
  if (pass > 0 && stamp > 0) std::printf("ratio scheduler pass / stamp query: %.3f\n", pass / stamp);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
