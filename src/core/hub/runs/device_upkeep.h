// Keeping the hub's workspaces and per-device records in step with the
// threads and devices it knows: the deletion of a workspace with what
// belonged to it, forgetting a device, storing a thread or group another
// device returned, and dropping what unpaired devices left behind (one
// workspace per device is actor/device_workspaces.h).
//
// Everything runs in a hub step; events are emitted once the state is
// consistent again.
#pragma once

#include "core/hub/actor/hub.h"

#include <set>
#include <string>
#include <string_view>

namespace mirvane::core {

// Deletes a workspace that may go (every device keeps one, a plain SSH
// server excepted). A workspace of this device hands its folders to the
// next workspace of this device and is cleared from threads and local bots;
// deleting a plain SSH server's workspace removes the server's threads in
// it. Saves and emits WorkspacesChanged; a refused or unknown id changes
// nothing.
void hub_delete_workspace(HubState& state, const HubCtx& ctx, std::string_view id);

// Forgets the threads of `device` with their run records (closing their
// sessions), and the device's bots, groups and scheduled tasks. Queued
// prompts and the outbox stay. Emits ThreadChanged for each thread, then
// TasksChanged when tasks went; saves nothing.
void hub_drop_threads_of(HubState& state, const HubCtx& ctx, const std::string& device);

// Stores a group another device returned for one of its bots' requests, and
// the chat thread that came with it.
void hub_put_remote_group(HubState& state, const HubCtx& ctx, const std::string& device, Group group,
                          std::optional<Thread> thread);
// Stores a thread another device returned. A thread of that device already
// held keeps its transcript; an id held for another device (or this one)
// is ignored.
void hub_put_remote_thread(HubState& state, const HubCtx& ctx, const std::string& device, Thread thread);

// Drops the empty thread stubs of "peer:" devices that are not in `paired`
// and have no agent link up (unless they run), then the workspaces of such
// devices that no thread uses any more.
void hub_prune_unpaired_devices(HubState& state, const HubCtx& ctx,
                                const std::set<std::string, std::less<>>& paired);

}  // namespace mirvane::core
