/*
 * Checks the wording of each schedule shape and the local times in the client view. Both tests set
 * TZ first, because the expected texts depend on the machine's zone.
 */
#include "core/model/tasks/task_view.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(TaskView, SchedulesAreDescribedByTheirShape) {
  testing::ScopedEnv env;
  // Shanghai is 8 hours ahead of UTC, so the At case's 01:00 UTC reads as 09:00.
  env.set("TZ", std::string("Asia/Shanghai"));
  struct Case {
    ScheduleKind kind;
    const char* expr;
    const char* text;
  };
  const Case cases[] = {
      {ScheduleKind::Cron, "30 9 * * 1,3,5", "Mon, Wed, Fri at 09:30"},
      {ScheduleKind::Cron, "0 18 * * 6,0", "Sat, Sun at 18:00"},
      {ScheduleKind::Cron, "0 9 * * 1,2,3,4,5", "Weekdays at 09:00"},
      {ScheduleKind::Cron, "0 9 * * 0,7", "Sun at 09:00"},
      {ScheduleKind::Cron, "0 9 * * *", "Daily at 09:00"},
      {ScheduleKind::Cron, "+5 +9 * * 0,1,2,3,4,5,6", "Daily at 09:05"},
      {ScheduleKind::Cron, "0 9 * * 1-5", "0 9 * * 1-5"},
      {ScheduleKind::Cron, "*/5 9 * * *", "*/5 9 * * *"},
      {ScheduleKind::Cron, "0 9 1 * *", "0 9 1 * *"},
      {ScheduleKind::Cron, "0 9 * * MON", "0 9 * * MON"},
      {ScheduleKind::Every, "2h", "Every 2 hours"},
      {ScheduleKind::Every, "1h", "Every hour"},
      {ScheduleKind::Every, "24h", "Every day"},
      {ScheduleKind::Every, "48h", "Every 2 days"},
      {ScheduleKind::Every, "25h", "Every 25 hours"},
      {ScheduleKind::Every, "5m", "Every 5 minutes"},
      {ScheduleKind::Every, "90m", "Every 90 minutes"},
      {ScheduleKind::Every, "junk", "Every 5 minutes"},
      {ScheduleKind::At, "2026-12-03T01:00:00+00:00", "Once on 2026-12-03 09:00"},
      {ScheduleKind::At, "next week", "next week"},
  };
  // The expression is printed on failure to tell the cases apart. Note that 1-5 keeps its raw text
  // although it names the same days as 1,2,3,4,5, which reads as "Weekdays".
  for (const auto& c : cases) EXPECT_EQ(schedule_describe({c.kind, c.expr, ""}), c.text) << c.expr;
}

TEST(TaskView, ClientViewWritesTimesInTheMachineOffset) {
  testing::ScopedEnv env;
  env.set("TZ", std::string("Pacific/Chatham"));
  ScheduledTask t;
  t.id = "task_1";
  t.schedule = {ScheduleKind::Every, "1h", ""};
  t.next_run_at = 1796000000;  // summer time there (+13:45)
  t.last_thread = 9;
  auto v = scheduled_task_to_json(t);
  // 1796000000 is 00:53:20 UTC on 30 November 2026; adding 13:45 gives 14:38:20 on the same day.
  EXPECT_EQ(v.find("next_run_local")->as_string(), "2026-11-30T14:38:20+13:45");
  EXPECT_TRUE(v.find("last_run_local")->is_null());
  EXPECT_TRUE(v.find("last_error")->is_null());
  EXPECT_EQ(v.find("last_thread")->as_u64(), 9u);
  // missed was not set above, so this is the record's default.
  EXPECT_EQ(v.find("missed")->as_string(), "once");
}

}  // namespace
}  // namespace mirvane::core
