// The coding agents each device offers: `agents.list` asked of a device's
// agent daemon (one request per device at a time), the reply ordered and
// stored in the hub's `agents` table, and `AgentsDetected` announced.
#pragma once

#include "core/hub/actor/hub.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirvane::core {

using AgentDetection = std::variant<std::vector<zorbel::AgentInfo>, std::string>;

// Asks the device's agent daemon for its agent list (none: this device).
using AgentListCall =
    std::function<boost::asio::awaitable<AgentBridgeReply>(std::optional<std::string> device)>;

// Starts a detection for the device unless one is under way; the result
// comes back in a hub step of its own. `call` defaults to the real request
// (on this device after the agent discovery).
void hub_list_agents(HubState& state, const HubCtx& ctx, std::optional<std::string> device,
                     AgentListCall call = {});

// The reply read as a detection: the agents whose id is not one of the
// built-in catalog's first, then the built-in ones (each group in reply
// order); or the error's text.
AgentDetection agent_detection_from_reply(const AgentBridgeReply& reply);

// Stores the detection and announces it; for this device, bots still
// without an agent then get one of the detected agents.
void hub_agents_detected(HubState& state, const HubCtx& ctx, const std::optional<std::string>& device,
                         AgentDetection detection);

}  // namespace mirvane::core
