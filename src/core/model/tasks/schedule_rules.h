// What a schedule means: its next due time, and the checks that turn what a
// user or an agent typed into a schedule.
#pragma once

#include "base/result.h"
#include "core/model/tasks/scheduled_task.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The shortest interval between two runs of an `every` schedule.
inline constexpr uint64_t kMinEverySeconds = 300;

// The next time the schedule is due strictly after `after` (Unix seconds):
// - cron: the next match in the schedule's zone (empty means UTC);
// - at: its RFC 3339 instant while that is after `after`;
// - every: `after` plus the duration, but at least `after` + 300.
// None for every malformed schedule (bad expression, unknown zone).
std::optional<int64_t> schedule_next_run(const Schedule& schedule, int64_t after);

// The editor's check of a schedule: the first message that applies, or
// none.
std::optional<std::string> schedule_validate(const Schedule& schedule);

// A schedule from a kind, an expression and an optional zone as typed
// (the expression is trimmed; a cron schedule without zone takes the
// machine's; an `at` text may be RFC 3339 or a local date and time; an
// `every` text must be at least 5m), checked with `schedule_validate`, and
// for `at` still in the future at `now`. The error's message is the text
// for the user or agent.
base::Result<Schedule> schedule_parse(ScheduleKind kind, std::string_view expr,
                                      std::optional<std::string_view> zone, int64_t now);
// The same, with `at` local times read in `local_zone` (the machine's zone
// in the form above).
base::Result<Schedule> schedule_parse_in(ScheduleKind kind, std::string_view expr,
                                         std::optional<std::string_view> zone, int64_t now,
                                         std::string_view local_zone);

// The current UTC time in whole Unix seconds; 0 before 1970.
int64_t utc_now_secs();

}  // namespace mirvane::core
