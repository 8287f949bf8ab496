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
// command line, run in a hub step for `caller`, by the handler its row in
// the method table names (`HubRoute`). A JSON value or an error text. A
// name the hub does not serve (no row, or a row that is not the hub's) is
// answered "unknown method '<name>'", for threads and the user alike.
HubReply handle_action(HubActor& hub, std::string_view method, base::codec::Value params,
                       const HubCaller& caller, const HubCtx& ctx);

}  // namespace mirvane::core
