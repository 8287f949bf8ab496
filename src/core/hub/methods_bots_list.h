// "bots.list": this device's bots and groups, as the command line, the MCP
// server and other devices read them.
#pragma once

#include "core/hub/hub.h"
#include "core/hub/hub_queue.h"

namespace mirvane::core {

// {"bots": [Bot…], "groups": [Group…]} in the hub's order, without the
// records mirrored from other devices.
HubReply hub_bots_list(const HubState& state);

}  // namespace mirvane::core
