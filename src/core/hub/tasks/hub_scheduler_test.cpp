/*
 * Drives the scheduler pass with chosen times and checks the task records, the run log and the
 * diagnostics it leaves. The helpers build tasks aimed at one stored thread, put them into both
 * the hub's list and its database, and run a pass at a given second. The tests cover the limits
 * for missed and endless runs, repeated due times, an unreadable table, a failing run log and runs
 * left over from an earlier start.
 */
#include "core/hub/tasks/hub_scheduler.h"

#include "core/hub/actor/hub_save.h"
#include "core/hub/tasks/hub_task_runs.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/model/tasks/schedule_rules.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::HubFixture;

// The passes take this as their time, while starting a run reads the real clock. Expectations
// about started runs are therefore measured from utc_now_secs() or from the stored start.
constexpr int64_t kNow = 1790000000;

// Aimed at thread 1, so a run needs neither a new thread nor git.
ScheduledTask task(std::string id, Schedule schedule, Missed missed) {
  ScheduledTask t;
  t.id = std::move(id);
  t.title = "T";
  t.prompt = "P";
  t.enabled = true;
  t.schedule = std::move(schedule);
  t.missed = missed;
  t.target = Target{Target::Kind::Thread, 1, {}};
  t.created_at = kNow - 10 * 86400;
  return t;
}

// Holds the thread that task() aims at. Without it the delivery would fail at once and the tasks
// would not stay Running.
StoredState with_thread() {
  StoredState s;
  Thread t;
  t.id = 1;
  t.agent = "codex";
  t.access = AccessLevel::edit;
  t.items = {AssistantItem{"hello"}};
  s.threads.push_back(t);
  return s;
}

// The defaulted comparison lets a test check the whole log in one expectation.
struct RunRow {
  std::string task, status, error;
  std::optional<int64_t> due;
  bool operator==(const RunRow&) const = default;
};

// Rows come back in order of insertion, which is what shows that missed runs are logged before due
// ones. A null error reads as empty text, while a null due time stays apart from a number.
std::vector<RunRow> run_rows(HubFixture& f) {
  return f.step([](HubState& s, const HubCtx&) {
    std::vector<RunRow> rows;
    auto st = s.store.app_db->conn.prepare(
        "SELECT task_id, status, COALESCE(error, ''), due_at FROM task_runs ORDER BY id");
    EXPECT_TRUE(st.ok());
    while (*st.value().step()) {
      auto& q = st.value();
      rows.push_back({std::string(q.column_text(0)), std::string(q.column_text(1)),
                      std::string(q.column_text(2)),
                      q.is_null(3) ? std::nullopt : std::optional<int64_t>(q.column_int(3))});
    }
    return rows;
  });
}

// Saved as well as set: a later pass that sees the stamp moved replaces the list with what the
// table holds.
void put(HubFixture& f, std::vector<ScheduledTask> tasks) {
  f.step([&](HubState& s, const HubCtx&) {
    s.store.tasks = std::move(tasks);
    save_desktop_changes(s);
  });
}

void pass(HubFixture& f, int64_t now) {
  f.step([&](HubState& s, const HubCtx& c) { hub_run_due_tasks_at(s, c, now); });
}

ScheduledTask get(HubFixture& f, std::string_view id) { return f.task(id); }

TEST(Scheduler, DueTasksStartOrAreMissedByTheirPolicy) {
  HubFixture f(with_thread());
  const Schedule hourly{ScheduleKind::Every, "1h", ""};
  auto skip600 = task("skip600", hourly, Missed::Skip);
  // Exactly at the limit, so it still runs; the next task is one second past it and is missed.
  skip600.next_run_at = kNow - 600;
  auto skip601 = task("skip601", hourly, Missed::Skip);
  skip601.next_run_at = kNow - 601;
  auto once3d = task("once3d", hourly, Missed::Once);
  once3d.next_run_at = kNow - 3 * 86400;
  auto disabled = task("disabled", hourly, Missed::Once);
  disabled.enabled = false;
  disabled.next_run_at = kNow - 100;
  // A one-time schedule whose date lies before kNow, so no further run can follow the missed one.
  auto at_missed = task("at_missed", {ScheduleKind::At, "2026-01-01T00:00:00+00:00", ""}, Missed::Skip);
  at_missed.next_run_at = kNow - 700;
  auto future = task("future", hourly, Missed::Once);
  future.next_run_at = kNow + 1;
  auto other = task("other", hourly, Missed::Once);
  // Overdue too, but it belongs to another device, and the pass must leave it alone.
  other.device = "peer:x";
  other.next_run_at = kNow - 5000;
  put(f, {skip600, skip601, once3d, disabled, at_missed, future, other});

  pass(f, kNow);

  for (const char* id : {"skip600", "once3d"}) {
    auto t = get(f, id);
    EXPECT_EQ(t.last_status, RunStatus::Running) << id;
    EXPECT_EQ(t.run_count, 1u) << id;
    // The next run counts from now, so runs in between are not made up.
    ASSERT_TRUE(t.next_run_at) << id;
    // An hour ahead is 3600 seconds; asking for more than 3000 leaves room for the time the test
    // takes.
    EXPECT_GT(*t.next_run_at, utc_now_secs() + 3000) << id;
  }
  auto missed = get(f, "skip601");
  EXPECT_EQ(missed.last_status, RunStatus::Missed);
  EXPECT_EQ(missed.last_error, "Mirvane was not running at the scheduled time.");
  // One hour after the pass, not after the due time of kNow - 601.
  EXPECT_EQ(missed.next_run_at, kNow + 3600);
  EXPECT_EQ(missed.run_count, 0u);
  auto at = get(f, "at_missed");
  EXPECT_EQ(at.last_status, RunStatus::Missed);
  EXPECT_EQ(at.next_run_at, std::nullopt);
  // A missed time does not disable a one-time task; a scheduled start does.
  EXPECT_TRUE(at.enabled);
  for (const char* id : {"disabled", "future", "other"}) EXPECT_EQ(get(f, id).last_status, RunStatus::Never) << id;
  EXPECT_EQ(get(f, "other").next_run_at, kNow - 5000);

  const std::string missed_text = "Mirvane was not running at the scheduled time.";
  // Missed runs are recorded before the due ones start.
  EXPECT_EQ(run_rows(f), (std::vector<RunRow>{{"skip601", "missed", missed_text, kNow - 601},
                                              {"at_missed", "missed", missed_text, kNow - 700},
                                              {"skip600", "running", "", kNow - 600},
                                              {"once3d", "running", "", kNow - 3 * 86400}}));
  // Another device's task keeps its place at the end after the reload that
  // the saves cause.
  pass(f, kNow + 1);
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.tasks.back().id; }), "other");
}

TEST(Scheduler, RunsOlderThanADayAreGivenUp) {
  HubFixture f(with_thread());
  auto t = task("t", {ScheduleKind::Every, "1h", ""}, Missed::Once);
  t.next_run_at = kNow - 10;
  put(f, {t});
  pass(f, kNow);
  ASSERT_EQ(get(f, "t").last_status, RunStatus::Running);
  // The start comes from the real clock, so the day is counted from this value and not from kNow.
  const int64_t started = *get(f, "t").last_run_at;
  // Exactly a day later it still goes on; a second more and it is failed,
  // its turns let go and its row closed.
  f.step([&](HubState& s, const HubCtx&) {
    // Without this the task would be due again: the pass that gives the run up would start a new
    // one at once and the status would read Running.
    s.store.tasks[0].next_run_at = std::nullopt;
    save_desktop_changes(s);
  });
  pass(f, started + 86400);
  EXPECT_EQ(get(f, "t").last_status, RunStatus::Running);
  pass(f, started + 86401);
  auto given_up = get(f, "t");
  EXPECT_EQ(given_up.last_status, RunStatus::Failed);
  EXPECT_EQ(given_up.last_error, "The run did not finish within a day.");
  EXPECT_TRUE(f.read([](const HubState& s) { return s.task_runs.turns.empty() && s.task_runs.open.empty(); }));
  auto rows = run_rows(f);
  // The row of the first run was closed in place, and no second one was added.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_EQ(rows[0].error, "The run did not finish within a day.");
}

TEST(Scheduler, AScheduledOneTimeRunDisablesItsTaskAndADueTimeRunsOnce) {
  HubFixture f(with_thread());
  // The date is still ahead, while the due time is set to the past by hand. That shows the missing
  // next run below to come from the task being disabled, not from a date gone by.
  auto once = task("once", {ScheduleKind::At, "2099-01-01T00:00:00+00:00", ""}, Missed::Once);
  once.next_run_at = kNow - 5;
  put(f, {once});
  pass(f, kNow);
  auto t = get(f, "once");
  EXPECT_EQ(t.last_status, RunStatus::Running);
  EXPECT_FALSE(t.enabled);
  EXPECT_EQ(t.next_run_at, std::nullopt);

  // A second start for a due time already in the log only moves the next
  // run on.
  auto hourly = task("hourly", {ScheduleKind::Every, "1h", ""}, Missed::Once);
  put(f, {hourly});
  f.step([&](HubState& s, const HubCtx& c) { hub_start_task_run(s, c, "hourly", kNow - 60); });
  auto first = get(f, "hourly");
  ASSERT_EQ(first.run_count, 1u);
  f.step([&](HubState& s, const HubCtx& c) {
    // Moved off Running by hand, or the second start would return before it reached the run log.
    s.store.tasks[0].last_status = RunStatus::Succeeded;
    s.store.tasks[0].next_run_at = std::nullopt;
    hub_start_task_run(s, c, "hourly", kNow - 60);
  });
  auto second = get(f, "hourly");
  // The count and the status are those of the first run, although the next run was set again.
  EXPECT_EQ(second.run_count, 1u);
  EXPECT_EQ(second.last_status, RunStatus::Succeeded);
  EXPECT_TRUE(second.next_run_at);
}

// Goes on one character after each hit, so overlapping hits would count too.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs on the hub's own connection inside a hub step, between passes.
void sql(HubFixture& f, const std::string& batch) {
  f.step([&](HubState& s, const HubCtx&) { ASSERT_TRUE(s.store.app_db->conn.exec_batch(batch.c_str()).ok()) << batch; });
}

// A table that cannot be read is not an empty one: the pass keeps its list
// and its stamp, says so once for the streak, and reads the table again as
// soon as it can.
TEST(Scheduler, AnUnreadableTableKeepsTheList) {
  HubFixture f(with_thread());
  auto t = task("t", {ScheduleKind::Every, "1h", ""}, Missed::Once);
  // Later than the passes below, so no run starts and the reload is all they do with this task.
  t.next_run_at = kNow + 5000;
  put(f, {t});
  // Takes in the table once, so the hub holds a current list and stamp before the table goes away.
  pass(f, kNow);
  ::testing::internal::CaptureStderr();
  // Renaming makes the reads fail but keeps the rows, so the table can be brought back as it was.
  sql(f, "ALTER TABLE scheduled_tasks RENAME TO hidden_tasks");
  pass(f, kNow + 20);
  pass(f, kNow + 40);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Two passes failed, but the second found the streak already flagged and printed nothing.
  EXPECT_EQ(count_of(err, "mirvane: reloading the scheduled tasks failed"), 1u) << err;
  EXPECT_EQ(get(f, "t").title, "T");

  // Back, and changed by another writer: taken in.
  sql(f, "ALTER TABLE hidden_tasks RENAME TO scheduled_tasks; "
         "UPDATE scheduled_tasks SET data = replace(data, '\"title\":\"T\"', '\"title\":\"Outside\"'), "
         "updated_at = updated_at + 1");
  ::testing::internal::CaptureStderr();
  // The raised updated_at moves the stamp, so the table is read. The success also ends the streak,
  // which lets the next failure be printed.
  pass(f, kNow + 60);
  EXPECT_EQ(get(f, "t").title, "Outside");
  // A new streak is reported again.
  sql(f, "ALTER TABLE scheduled_tasks RENAME TO hidden_tasks");
  pass(f, kNow + 80);
  sql(f, "ALTER TABLE hidden_tasks RENAME TO scheduled_tasks");
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "mirvane: reloading the scheduled tasks failed"), 1u) << err;
  EXPECT_EQ(get(f, "t").title, "Outside");
}

// The run log's later statements are reported when they fail; the task
// records move on all the same.
TEST(Scheduler, RunLogFailuresAreReported) {
  HubFixture f(with_thread());
  auto t = task("t", {ScheduleKind::Every, "1h", ""}, Missed::Skip);
  // Far past the 600-second limit, so the pass records a missed run, and that insert runs into the
  // trigger.
  t.next_run_at = kNow - 5000;
  put(f, {t});
  sql(f, "CREATE TRIGGER refuse_missed BEFORE INSERT ON task_runs BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ::testing::internal::CaptureStderr();
  pass(f, kNow);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The record was set before the log was written, so the refused insert does not hold it back.
  EXPECT_EQ(get(f, "t").last_status, RunStatus::Missed);
  EXPECT_EQ(count_of(err, "mirvane: recording a missed scheduled run failed"), 1u) << err;
}

TEST(Scheduler, StartUpFailsRunsLeftRunning) {
  // Handed to the fixture as stored state instead of through put(), because the start-up itself is
  // being tested.
  StoredState store = with_thread();
  auto t = task("t", {ScheduleKind::Every, "1h", ""}, Missed::Once);
  t.last_status = RunStatus::Running;
  store.tasks = {t};
  HubFixture f(std::move(store));
  auto after = get(f, "t");
  EXPECT_EQ(after.last_status, RunStatus::Failed);
  EXPECT_EQ(after.last_error, "Mirvane quit before the run finished.");
}

}  // namespace
}  // namespace mirvane::core
