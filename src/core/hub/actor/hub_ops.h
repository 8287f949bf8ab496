// Hub operations shared by the message loop, the desktop's actions and
// start-up: removing threads and workspaces, the device workspaces, the
// device-method handler.
#pragma once

#include "core/hub/actor/device_upkeep.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/remote/local_device_name.h"

#include <optional>
#include <string>

namespace mirvane::core {

// Removes the thread with its member threads (and the group of a group
// chat), its place in a parent chat, its session, run tables, queued
// prompts, files, worktree (only a checkout this program made, not used by
// another thread), tabs, scheduled tasks and the task runs in progress on
// it; saves, then emits ThreadRemoved (and TasksChanged when tasks
// changed). An unknown id is still cleared from every table and announced.
// `propagate` asks for the deletion of the thread's copy on its device.
void hub_remove_thread(HubState& state, const HubCtx& ctx, uint64_t id, bool propagate);


// The hub's device-method handler: a method of another device or of the
// command line, run in a hub step for `caller`. A JSON value or an error
// text. A name it does not serve takes the thread path, so the caller sees
// "id is required", "that thread does not run on this device" or
// "unknown method '<name>'", in that order of checks.
HubReply handle_action(HubActor& hub, std::string_view method, base::codec::Value params,
                       const HubCaller& caller, const HubCtx& ctx);

}  // namespace mirvane::core
