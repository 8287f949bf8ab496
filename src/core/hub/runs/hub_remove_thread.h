// Removing a thread from the hub with everything that hangs on it. Runs
// inside a hub step.
#pragma once

#include "core/hub/actor/hub.h"

#include <cstdint>

namespace mirvane::core {

// Removes the thread with its member threads (and the group of a group
// chat), its place in a parent chat, its session, run tables, queued
// prompts, files, worktree (only a checkout this program made, not used by
// another thread), tabs, scheduled tasks and the task runs in progress on
// it; saves, then emits ThreadRemoved (and TasksChanged when tasks
// changed). An unknown id is still cleared from every table and announced.
// `propagate` asks for the deletion of the thread's copy on its device.
void hub_remove_thread(HubState& state, const HubCtx& ctx, uint64_t id, bool propagate);

}  // namespace mirvane::core
