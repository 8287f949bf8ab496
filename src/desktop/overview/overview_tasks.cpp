/*
 * Selects the scheduled tasks that target one thread and copies them into rows, and builds the
 * actions that ask the hub to switch or run a task; the state is only read here, never changed.
 */
#include "desktop/overview/overview_tasks.h"

#include "core/model/lookup/workspace_lookup.h"
#include "desktop/tasks/task_rows.h"
#include "desktop/tasks/tasks_page_model.h"

namespace mirvane::desktop {

std::optional<OverviewTasksSection> overview_tasks(const MirrorState& state, std::optional<uint64_t> thread,
                                                   int64_t now) {
  const core::Thread* t = thread ? mirror_thread(state, *thread) : nullptr;
  if (!t) return std::nullopt;
  OverviewTasksSection s;
  s.thread_id = t->id;
  s.machine = t->machine;
  for (const core::ScheduledTask& task : state.store.tasks) {
    if (!core::task_targets_thread(task, *t)) continue;
    // The row holds copies, so a section stays good after the state's task list changes and can be
    // compared with a newer one.
    s.rows.push_back({task.id, task.title, task_next_run_label(task, now), task.last_status, task.enabled});
  }
  if (s.rows.empty()) return std::nullopt;
  return s;
}

base::codec::Value enable_task_action(const std::string& id, bool on) {
  base::codec::Array pair;
  pair.emplace_back(id);
  pair.emplace_back(on);
  return task_action("EnableTask", base::codec::Value(std::move(pair)));
}

base::codec::Value run_task_action(const std::string& id) { return task_action("RunTask", base::codec::Value(id)); }

}  // namespace mirvane::desktop
