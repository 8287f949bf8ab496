// Writing the hub's state to the app database.
#pragma once

#include "core/hub/hub_state.h"

namespace mirvane::core {

// Republishes the thread list to the live feed (queueing edits of other
// devices' threads for them), then writes the preferences (with workspaces, bots and groups) to `settings`,
// the scheduled tasks, and the threads stored on this device through the
// writer thread (on the state's own handle when no writer runs). Failures
// are reported on standard error; nothing is returned. Without a database
// handle nothing is written.
void save_desktop_changes(StoredState& store);
inline void save_desktop_changes(HubState& state) { save_desktop_changes(state.store); }

}  // namespace mirvane::core
