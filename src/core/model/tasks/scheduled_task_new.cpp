/*
 * Fills in a task record from the caller's parts and sets its first run time from the schedule and
 * the clock.
 */
#include "core/model/tasks/scheduled_task_new.h"

#include "base/uuid.h"
#include "core/model/tasks/schedule_rules.h"

namespace mirvane::core {

std::string new_task_id() { return "task_" + base::uuid_simple(base::uuid_v7()); }

ScheduledTask scheduled_task_new(std::string title, std::string prompt, Schedule schedule,
                                 Target target, RunContext context) {
  ScheduledTask t;
  t.id = new_task_id();
  t.title = std::move(title);
  t.prompt = std::move(prompt);
  t.enabled = true;
  // Read from schedule and target before the moves below, which may empty them; next_run_at is
  // worked out from t.schedule for the same reason.
  t.missed = schedule.kind == ScheduleKind::Cron ? Missed::Skip : Missed::Once;
  t.fresh = target.kind == Target::Kind::Bot;
  t.schedule = std::move(schedule);
  t.target = std::move(target);
  t.context = std::move(context);
  t.created_at = utc_now_secs();
  t.next_run_at = schedule_next_run(t.schedule, utc_now_secs());
  t.last_status = RunStatus::Never;
  t.run_count = 0;
  return t;
}

}  // namespace mirvane::core
