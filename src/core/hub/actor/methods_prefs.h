// The hub methods that change this device's desktop records outside the
// threads: `workspaces.add_project` and the agents' extra launch arguments
// (`agents.args_get`, `agents.args_set`).
#pragma once

#include "base/codec/value.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <optional>
#include <string_view>

namespace mirvane::core {

// Runs one of the three methods; none for any other name. Parameters are
// checked before anything changes.
std::optional<HubReply> hub_prefs_method(HubActor& hub, std::string_view method,
                                         const base::codec::Value& params, const HubCtx& ctx);

}  // namespace mirvane::core
