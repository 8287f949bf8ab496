/*
 * Turns stored scheduled tasks into the text and flags of the list's rows. tasks_of_device picks
 * the tasks of one device, and task_row builds one row from a task, the mirrored state and the
 * current time. Its meta line starts with task_next_run_label, then gains the device and the
 * destination name looked up in the state. Nothing is kept between calls.
 */
#include "desktop/tasks/task_rows.h"

#include "core/model/i18n/i18n.h"
#include "core/model/tasks/task_view.h"
#include "desktop/projects/workspaces_listing.h"
#include "desktop/tasks/task_targets.h"

namespace mirvane::desktop {

namespace {

constexpr const char* kJoin = " · ";

// Rounds down to whole units: 3599 seconds ahead gives "in 59m", 3600 "in 1h", 172799 "in 47h" and
// 172800 "in 2d". A time already past is also at most 59, so it reads "soon".
std::string when_text(int64_t ahead) {
  if (ahead <= 59) return core::i18n_translate_owned("soon");
  const std::string_view key = ahead <= 3599 ? "in {n}m" : ahead <= 172799 ? "in {n}h" : "in {n}d";
  const int64_t n = ahead <= 3599 ? ahead / 60 : ahead <= 172799 ? ahead / 3600 : ahead / 86400;
  return core::i18n_translate_fmt(key, {{"n", std::to_string(n)}});
}

}  // namespace

std::string task_next_run_label(const core::ScheduledTask& task, int64_t now) {
  std::string label = core::schedule_describe(task.schedule);
  if (!task.enabled) return label + kJoin + core::i18n_translate_owned("Paused");
  if (!task.next_run_at) return label;
  return label + kJoin + core::i18n_translate_fmt("Next run {when}", {{"when", when_text(*task.next_run_at - now)}});
}

const char* task_badge_text(TaskBadge badge) {
  switch (badge) {
    case TaskBadge::None: return "";
    case TaskBadge::Running: return "Running";
    case TaskBadge::Succeeded: return "Succeeded";
    case TaskBadge::Failed: return "Failed";
    case TaskBadge::Missed: return "Missed";
  }
  return "";
}

// The pointers lead into state.store.tasks, so they hold only as long as that list is neither
// changed nor destroyed.
std::vector<const core::ScheduledTask*> tasks_of_device(const MirrorState& state,
                                                         const std::optional<std::string>& device) {
  std::vector<const core::ScheduledTask*> out;
  for (const auto& t : state.store.tasks) {
    const bool match = device ? t.context.machine == *device : !t.context.machine.has_value();
    if (match) out.push_back(&t);
  }
  return out;
}

TaskRow task_row(const MirrorState& state, const core::ScheduledTask& task, int64_t now) {
  using S = core::RunStatus;
  TaskRow row;
  row.id = task.id;
  row.title = task.title;
  row.prompt = task.prompt;
  row.enabled = task.enabled;
  row.meta = task_next_run_label(task, now) + kJoin;
  if (task.context.machine) {
    row.meta += device_display_name(state, *task.context.machine, task.context.machine_name);
  } else {
    row.meta += core::i18n_translate_owned("This device");
  }
  // A task that starts a new thread has no target name, so its meta line ends with the device.
  if (auto name = task_target_name(state, task.target); name && !name->empty())
    row.meta += kJoin + task_destination_label(task.target, task.fresh, *name);
  switch (task.last_status) {
    case S::Never: row.badge = TaskBadge::None; break;
    case S::Running: row.badge = TaskBadge::Running; break;
    case S::Succeeded: row.badge = TaskBadge::Succeeded; break;
    case S::Failed: row.badge = TaskBadge::Failed; break;
    case S::Missed: row.badge = TaskBadge::Missed; break;
  }
  if ((task.last_status == S::Failed || task.last_status == S::Missed) && task.last_error)
    row.error = task.last_error;
  row.has_last_thread = task.last_thread.has_value();
  row.running = task.last_status == S::Running;
  return row;
}

}  // namespace mirvane::desktop
