// The link that keeps a client of this computer's agent daemon connected:
// a connection loop that opens a WebSocket to the daemon's loopback /ws
// endpoint (its port and token come from the daemon slot), runs it until it
// is lost and opens a new one, waiting 1, 2, 4, 8 and then 15 s after
// failed attempts; and the pump that runs one open link: it writes the
// requests' texts in order, hands replies to their requests by id and
// pushed events to the session streams, pings the daemon and drops a link
// that stays silent. When a link ends, every request that waits for its
// reply fails with "lost the connection to <label>".
//
// The link's address carries the daemon's token; neither is ever logged.
#pragma once

#include "core/links/zorbel_bridge/client.h"

#include <memory>

namespace mirvane::core {

// Starts the connection loop of `client` on the agent runtime. The loop
// runs as long as the client lives.
void service_client_start_loop(const std::shared_ptr<AgentBridgeClient>& client);

// Replays, on the client's current link, what a followed session's stream
// missed after its last handed-out event (the daemon told that this link
// fell behind); the stream holds its live events until then. Retried with
// back-off; when it keeps failing, the followers are told of the hole.
void session_stream_start_replay(const std::shared_ptr<AgentBridgeClient>& client,
                                 std::string session_id);

}  // namespace mirvane::core
