// Writing the hub's state to the app database.
#pragma once

#include "core/hub/hub_state.h"

namespace mirvane::core {

// Publishes this device's shareable threads, its workspaces and its bots
// and groups for other devices to read.
void sync_publish_store(const StoredState& store);

// Publishes for other devices (sync_publish_store), republishes the thread list to the live feed (queueing edits of other
// devices' threads for them), then writes the preferences (with workspaces, bots and groups) to `settings`,
// the scheduled tasks, and the threads stored on this device through the
// writer thread (on the state's own handle when no writer runs). Failures
// are reported on standard error; nothing is returned. Without a database
// handle nothing is written.
void save_desktop_changes(StoredState& store);
inline void save_desktop_changes(HubState& state) { save_desktop_changes(state.store); }

}  // namespace mirvane::core
