// The task editor's model: a private copy of one scheduled task and the
// form's parts (schedule kind, interval unit, weekdays, destination, run
// settings, the six input texts). Opening turns a task's schedule back into
// the form; saving checks the inputs in a fixed order and rebuilds the task
// from them, keeping every field the form does not show. Plain C++; UI
// thread.
#pragma once

#include "core/model/tasks/scheduled_task.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The schedule kinds the form shows, in menu order.
enum class TaskKind : uint8_t { TimeOfDay = 0, Interval = 1, Once = 2, Cron = 3 };
// "At a time of day", "On an interval", "Once", "Cron expression";
// untranslated.
const char* task_kind_label(TaskKind kind);
// "minutes", "hours", "days"; untranslated.
const char* task_unit_label(uint8_t unit);
// "Mon" … "Sun"; untranslated.
const char* task_day_label(uint32_t day);

// The interval row in the current language's word order: the words of
// "every {count} {unit}" as translated, around the count field and the
// unit menu (English: "every", count, unit; Japanese: count, unit, "ごと").
struct IntervalPart {
  enum class Kind : uint8_t { Words, Count, Unit };
  Kind kind;
  std::string words;  // Words only
};
std::vector<IntervalPart> task_interval_parts();

struct TaskEditor {
  core::ScheduledTask task;
  bool is_new = false;
  TaskKind kind = TaskKind::TimeOfDay;
  // 0 minutes, 1 hours, 2 days.
  uint8_t unit = 1;
  // 0 Monday … 6 Sunday, in the order picked.
  std::vector<uint32_t> days;
  core::Target destination;
  bool fresh = false;
  core::RunContext context;
  // A thread the destination menu may offer to continue.
  std::optional<uint64_t> origin_thread_id;
  std::optional<std::string> origin_thread_title;
  // Already translated.
  std::optional<std::string> error;
  std::string name_input, prompt_input, time_input, every_input, date_input, cron_input;
  // The save was sent and is not answered yet: the form is read-only.
  bool saving = false;
};

// The thread the destination menu may offer for `task`: its own thread, or
// for a new-thread task the thread open in the panel (`current`) when that
// is a plain thread of the task's device. The title is none for a thread
// the state lacks or a member thread.
struct OriginThread {
  std::optional<uint64_t> id;
  std::optional<std::string> title;
};
OriginThread task_editor_origin(const MirrorState& state, const core::ScheduledTask& task,
                                std::optional<uint64_t> current);

// The editor for `task` at `now` (Unix seconds): the schedule split into
// the form's parts, the inputs filled, the destination, fresh flag and run
// settings copied.
TaskEditor task_editor_inputs(const core::ScheduledTask& task, bool is_new, OriginThread origin, int64_t now);

// The new task the editor opens on: every day at 09:00 in this computer's
// zone, empty texts.
core::ScheduledTask task_editor_new_task(core::Target destination, core::RunContext context);

// Handlers of the form's controls.
void task_editor_choose_kind(TaskEditor& editor, TaskKind kind);
void task_editor_choose_unit(TaskEditor& editor, uint8_t unit);
void task_editor_toggle_day(TaskEditor& editor, uint32_t day);
// `thread_context`: the run settings of the option's thread, when it is one
// and the state holds it.
struct DestinationOption;
void task_editor_choose_destination(TaskEditor& editor, const DestinationOption& option,
                                    std::optional<core::RunContext> thread_context);

// The zone the cron hint names: the stored zone of a cron task, else this
// computer's.
std::string task_editor_cron_zone(const TaskEditor& editor);

// Checks the inputs and builds the task to send at `now`; on the first
// failing check its message (translated) is the editor's error and none is
// returned.
std::optional<core::ScheduledTask> task_editor_build(TaskEditor& editor, int64_t now);

// The `every` expression of an interval: "{n}h" for whole hours, else
// "{n}m".
std::string interval_expr(uint64_t seconds);

}  // namespace mirvane::desktop
