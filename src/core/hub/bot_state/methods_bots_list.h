// "bots.list": this device's bots and groups, as the command line, the MCP
// server and other devices read them.
#pragma once

#include "core/model/db/stored_state.h"
#include "core/hub/actor/hub_state.h"
#include "core/links/inbox/hub_queue.h"

#include <utility>
#include <vector>

namespace mirvane::core {

// {"bots": [Bot…], "groups": [Group…]}.
base::codec::Value bots_list_value(const std::vector<Bot>& bots, const std::vector<Group>& groups);

// bots_list_value of local_bot_records.
HubReply hub_bots_list(const HubState& state);

}  // namespace mirvane::core
