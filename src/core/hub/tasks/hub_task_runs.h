// Scheduled tasks in the hub: saving, deleting and starting them, the runs
// from their start until their prompt is in a thread, and their end.
// Every function runs inside a hub step on the hub's state.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/model/threads/worktree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// Stores a task of this device: replaces the one with its id in place
// (keeping the given `next_run_at` when schedule and `enabled` are
// unchanged, else computing it again), or appends it with its next run.
// Saves and emits TasksChanged. A task that belongs to another device is
// sent there ("tasks.update" for a copy this hub holds, which it replaces
// at once; "tasks.create" otherwise) and never saved here.
void hub_task_save(HubState& state, const HubCtx& ctx, ScheduledTask task);

// Switches a task on or off (any device's) and sets its next run again;
// another device's task is changed there as well. Nothing happens for an
// unknown id.
void hub_task_set_enabled(HubState& state, const HubCtx& ctx, std::string_view id, bool enabled);

// The next run of a task from `now`: none while it is disabled or when its
// schedule has none (a recurring schedule without one is reported).
std::optional<int64_t> hub_task_next_run(const ScheduledTask& task, int64_t now);

// Removes every task with the id; for a task of this device also its run
// bookkeeping, and saves (which drops its run log). Emits TasksChanged.
void hub_task_delete(HubState& state, const HubCtx& ctx, std::string_view id);

// A run by hand (no due time). Nothing happens for a task that is running
// or unknown; `enabled` is not looked at.
void hub_task_run_now(HubState& state, const HubCtx& ctx, std::string_view id);

// Starts one run: records it in the run log (a due time already recorded
// only moves `next_run_at` on), marks the task running and delivers its
// prompt to the task's target, or fails the run with the reason.
void hub_start_task_run(HubState& state, const HubCtx& ctx, std::string_view id,
                        std::optional<int64_t> due);

// Puts the run's prompt into a new thread made from the task's run context,
// in a new worktree of the project when `git` is given.
void hub_task_run_in_new_thread(HubState& state, const HubCtx& ctx, const ScheduledTask& task,
                                std::optional<ProjectGit> git);

// Ends the task's run as failed with `error` (already translated).
void hub_fail_task_run(HubState& state, const HubCtx& ctx, std::string_view id,
                       const std::string& error);

// The end of a turn that may carry a task's prompt: the run of its task
// ends, succeeded without error and failed with one. Other turns of the
// same run are let go. Nothing happens for a turn of no task.
void finish_task_run(HubState& state, const HubCtx& ctx, std::string_view turn_id,
                     std::optional<std::string> error);

}  // namespace mirvane::core
