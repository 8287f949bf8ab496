// The Scheduled tasks page's rows: which tasks a device lists, and what each
// row shows (its meta line, status badge and error line).
#pragma once

#include "core/model/tasks/scheduled_task.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The schedule's description, then " · Next run {when}" while enabled with
// a next run, or " · Paused" when disabled; translated.
std::string task_next_run_label(const core::ScheduledTask& task, int64_t now);

enum class TaskBadge : uint8_t { None, Running, Succeeded, Failed, Missed };
// "Running", "Succeeded", "Failed", "Missed"; untranslated; empty for None.
const char* task_badge_text(TaskBadge badge);

struct TaskRow {
  std::string id;
  std::string title;
  std::string prompt;
  bool enabled = false;
  // The next-run label, the device and, when named, the destination,
  // joined by " · ".
  std::string meta;
  TaskBadge badge = TaskBadge::None;
  // The last error of a failed or missed run.
  std::optional<std::string> error;
  bool has_last_thread = false;
  bool running = false;
};

// The tasks of `device` (none: this one) in the state's order.
std::vector<const core::ScheduledTask*> tasks_of_device(const MirrorState& state,
                                                         const std::optional<std::string>& device);

TaskRow task_row(const MirrorState& state, const core::ScheduledTask& task, int64_t now);

}  // namespace mirvane::desktop
