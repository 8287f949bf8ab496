// The scheduled tasks at the end of every overview page: the tasks that
// belong to the selected thread, in the hub state's order, each with its
// title, next run, last status and switch. The switch shows the hub
// state's `enabled`; a toggle only asks the hub (`EnableTask`).
#pragma once

#include "base/codec/value.h"
#include "core/model/tasks/scheduled_task.h"
#include "desktop/mirror/mirror_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct OverviewTaskRow {
  std::string id;
  std::string title;
  // task_next_run_label at the section's one `now`.
  std::string next_run;
  core::RunStatus last_status = core::RunStatus::Never;
  bool enabled = false;
  bool operator==(const OverviewTaskRow&) const = default;
};

struct OverviewTasksSection {
  uint64_t thread_id = 0;
  // The thread's device: the Settings openings go to its tasks.
  std::optional<std::string> machine;
  std::vector<OverviewTaskRow> rows;
  bool operator==(const OverviewTasksSection&) const = default;
};

// The section for `thread`; none when the state does not know the thread
// or no task belongs to it.
std::optional<OverviewTasksSection> overview_tasks(const MirrorState& state, std::optional<uint64_t> thread,
                                                   int64_t now);

// {"EnableTask": [id, on]} and {"RunTask": id}.
base::codec::Value enable_task_action(const std::string& id, bool on);
base::codec::Value run_task_action(const std::string& id);

}  // namespace mirvane::desktop
