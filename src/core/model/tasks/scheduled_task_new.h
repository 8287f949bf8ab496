// A new scheduled task, as the hub's `tasks.create` and the task editor
// make it.
#pragma once

#include "core/model/tasks/scheduled_task.h"

#include <string>

namespace mirvane::core {

// "task_" and a new time-ordered UUID as 32 lower-case hex digits; ids made
// one after another in this process increase.
std::string new_task_id();

// Enabled, never run, owned by the user, of this device; `missed` "skip"
// for a cron schedule and "once" otherwise; `fresh` only for a bot target;
// `created_at` now and `next_run_at` the schedule's next time after now.
// The texts are taken as given (callers check and trim them).
ScheduledTask scheduled_task_new(std::string title, std::string prompt, Schedule schedule,
                                 Target target, RunContext context);

}  // namespace mirvane::core
