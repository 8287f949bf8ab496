// The scheduler pass of the hub's 20-second tick: takes in task changes
// written to the database by others, gives up runs older than a day,
// records runs missed while the service was down, and starts the due runs.
#pragma once

#include "core/hub/actor/hub.h"

#include <cstdint>

namespace mirvane::core {

// One pass at the current time.
void hub_run_due_tasks(HubState& state, const HubCtx& ctx);
// One pass at `now` (Unix seconds).
void hub_run_due_tasks_at(HubState& state, const HubCtx& ctx, int64_t now);

// Reads the task table again when its stamp moved: the stored tasks in
// table order, then this hub's copies of other devices' tasks. True when
// the list differs from the one it replaces.
bool hub_reload_tasks_if_changed(HubState& state);

}  // namespace mirvane::core
