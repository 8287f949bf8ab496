// Following an agent session's events through a client: the stream starts
// at the present (the newest logged event), subscribes, replays whatever
// was logged in between and then goes live, so every event reaches the
// follower once and in order. After a lost link the connection loop
// restores opened streams (service_link.h).
#pragma once

#include "core/links/zorbel_bridge/client.h"

#include <optional>
#include <string>

namespace mirvane::core {

// Subscribes the client's current link to `session_id` and replays the
// events after `from_seq` (none: after the newest logged event), handing
// them with the held-back live events to the stream's followers.
boost::asio::awaitable<base::Status> session_events_attach(std::shared_ptr<AgentBridgeClient> client,
                                                           std::string session_id,
                                                           std::optional<std::uint64_t> from_seq);

// Adds `follower` to the session's stream and opens the stream when it is
// not open yet. On failure the follower is removed again (and the stream
// with it when it has no other follower).
base::OneShotReceiver<base::Status> agent_bridge_open_events(std::shared_ptr<AgentBridgeClient> client,
                                                             std::string session_id,
                                                             SessionEventSender follower);

}  // namespace mirvane::core
