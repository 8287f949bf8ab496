// The hub's bot and group methods ("bots.*", "groups.*") for the command
// line, the MCP server and other devices: create, edit and delete bots,
// open and drive bot chats, save groups, import cloud and webhook bots,
// and the questions bots put to each other.
#pragma once

#include "core/hub/actor/caller_gate.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

// None when `method` is not one of these methods.
std::optional<HubReply> hub_bot_method(HubActor& hub, std::string_view method,
                                       const base::codec::Value& params,
                                       const CallerVerdict& verdict, const HubCaller& caller,
                                       const HubCtx& ctx);

}  // namespace mirvane::core
