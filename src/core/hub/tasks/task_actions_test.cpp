/*
 * Sends task actions, parsed from their JSON form, to the hub's state and checks the tasks in
 * memory against the rows in the database. It covers tasks of this device, the local copy of
 * another device's task, and schedules that yield no next run.
 */
#include "core/hub/tasks/task_actions.h"

#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/model/tasks/schedule_rules.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

ScheduledTask task(std::string id, Schedule schedule) {
  ScheduledTask t;
  t.id = std::move(id);
  t.title = "T";
  t.prompt = "P";
  t.enabled = true;
  t.schedule = std::move(schedule);
  t.missed = Missed::Once;
  return t;
}

// The reply is dereferenced unchecked, so the JSON must hold one of the four task actions; another
// kind would give an empty optional.
HubReply act(HubFixture& f, std::string_view json) {
  auto a = action_from_json_value(codec::parse(json).value());
  EXPECT_TRUE(a.ok()) << json;
  return f.step([&](HubState& s, const HubCtx& c) { return *apply_task_action(s, a.value(), c); });
}

// Reads the ids from the database in the order the rows were inserted, to tell stored tasks from
// those held in memory alone.
std::vector<std::string> stored_ids(HubFixture& f) {
  return f.step([](HubState& s, const HubCtx&) {
    std::vector<std::string> out;
    auto st = s.store.app_db->conn.prepare("SELECT id FROM scheduled_tasks ORDER BY rowid");
    while (*st.value().step()) out.emplace_back(st.value().column_text(0));
    return out;
  });
}

ScheduledTask get(HubFixture& f, std::string_view id) { return f.task(id); }

TEST(TaskActions, SaveEnableRunAndDeleteATaskOfThisDevice) {
  HubFixture f;
  // A new disabled task is stored without a next run, whatever it carries.
  ScheduledTask t = task("task_a", {ScheduleKind::Every, "1h", ""});
  t.enabled = false;
  t.next_run_at = 5;
  act(f, R"({"SaveTask":)" + codec::to_json(t).value() + "}");
  EXPECT_EQ(get(f, "task_a").next_run_at, std::nullopt);
  EXPECT_EQ(stored_ids(f), std::vector<std::string>{"task_a"});

  // Taken before the action, so the bound below holds however long the call takes: 1h is 3600
  // seconds, counted from this moment or a later one.
  const int64_t before = utc_now_secs();
  act(f, R"({"EnableTask":["task_a",true]})");
  auto on = get(f, "task_a");
  EXPECT_TRUE(on.enabled);
  ASSERT_TRUE(on.next_run_at);
  EXPECT_GE(*on.next_run_at, before + 3600);

  // Saved again with the same schedule and flag, the given next run stays,
  // even a past one; a changed zone sets it again.
  ScheduledTask same = on;
  // The value 7 lies far in the past, so it would not survive if saving worked out the next run
  // anew.
  same.next_run_at = 7;
  act(f, R"({"SaveTask":)" + codec::to_json(same).value() + "}");
  EXPECT_EQ(get(f, "task_a").next_run_at, 7);
  ScheduledTask cron = task("task_b", {ScheduleKind::Cron, "0 9 * * *", "UTC"});
  act(f, R"({"SaveTask":)" + codec::to_json(cron).value() + "}");
  cron = get(f, "task_b");
  cron.schedule.timezone = "Pacific/Chatham";
  act(f, R"({"SaveTask":)" + codec::to_json(cron).value() + "}");
  // The zone alone was changed, and the next run must be the one computed for 9:00 in the new
  // zone.
  EXPECT_EQ(get(f, "task_b").next_run_at, schedule_next_run(cron.schedule, utc_now_secs()));

  // A disabled task still runs by hand; an unknown id starts nothing.
  act(f, R"({"EnableTask":["task_a",false]})");
  act(f, R"({"RunTask":"task_a"})");
  act(f, R"({"RunTask":"nope"})");
  auto ran = get(f, "task_a");
  // One run was counted, for the call with a known id.
  EXPECT_EQ(ran.run_count, 1u);
  EXPECT_EQ(ran.last_status, RunStatus::Running);
  EXPECT_FALSE(ran.enabled);

  act(f, R"({"EnableTask":["nope",true]})");
  act(f, R"({"DeleteTask":"task_a"})");
  act(f, R"({"DeleteTask":"nope"})");
  EXPECT_EQ(stored_ids(f), std::vector<std::string>{"task_b"});
  // A lower bound, as the actions on unknown ids may or may not announce a change.
  EXPECT_GE(f.events(HubEvent::Kind::TasksChanged), 7u);
}

TEST(TaskActions, AnotherDevicesTaskChangesOnlyTheCopyHere) {
  HubFixture f;
  ScheduledTask far = task("task_far", {ScheduleKind::Every, "1h", ""});
  far.device = "peer:far";
  far.context.machine = "peer:far";
  // Put straight into memory, past SaveTask, the way a copy of a far task is held without a row
  // here.
  f.step([&](HubState& s, const HubCtx&) { s.store.tasks.push_back(far); });
  act(f, R"({"EnableTask":["task_far",false]})");
  auto copy = get(f, "task_far");
  EXPECT_FALSE(copy.enabled);
  EXPECT_EQ(copy.next_run_at, std::nullopt);
  act(f, R"({"RunTask":"task_far"})");
  EXPECT_EQ(get(f, "task_far").last_status, RunStatus::Running);
  // The copy shows the run as started, but its count stays at 0, unlike that of a local task,
  // which goes up at once.
  EXPECT_EQ(get(f, "task_far").run_count, 0u);
  // Nothing of it is stored here.
  EXPECT_TRUE(stored_ids(f).empty());
  act(f, R"({"DeleteTask":"task_far"})");
  EXPECT_TRUE(f.read([](const HubState& s) { return s.store.tasks.empty(); }));
}

TEST(TaskActions, AMalformedScheduleGetsNoNextRunAndSaysSo) {
  HubFixture f;
  ::testing::internal::CaptureStderr();
  // Minute 61 is outside the cron range of 0 to 59, so no next run can be computed; the task is
  // kept and a message goes to stderr.
  act(f, R"({"SaveTask":)" + codec::to_json(task("task_bad", {ScheduleKind::Cron, "61 * * * *", ""})).value() + "}");
  // This schedule is well formed and merely over, so it must not cause a message.
  act(f, R"({"SaveTask":)" + codec::to_json(task("task_gone", {ScheduleKind::At, "2001-01-01T00:00:00+00:00", ""})).value() + "}");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(get(f, "task_bad").next_run_at, std::nullopt);
  EXPECT_NE(err.find("mirvane: scheduled task task_bad has no next run"), std::string::npos) << err;
  // A one-time schedule in the past simply has no run left.
  EXPECT_EQ(err.find("task_gone"), std::string::npos) << err;
}

}  // namespace
}  // namespace mirvane::core
