// One hub's link task: attempt after attempt for as long as the hub stays
// configured. An attempt reads the hub's settings afresh, picks the token
// (else the pairing code), and runs over the hub's transport: a WebSocket
// ("/ws/machine") or, for `transport` "http", HTTP long polling. With a
// token it says hello and then answers the hub's requests through the
// daemon's dispatcher (with the hub's own access rules) and forwards the
// events of the sessions the hub may see; with a code it pairs. Between
// failed attempts it waits 1, 2, 4, 8, 16, then 30 s.
//
// Bounds per connection: messages from the hub up to 64 MiB, at most 64
// requests running (then reading pauses), at most 64 MiB of replies and
// events waiting to be sent. Events are dropped before replies: an event
// that does not fit is dropped and counted; a reply that does not fit ends
// the connection.
#pragma once

#include "base/error.h"
#include "zorbel/daemon/daemon_state.h"
#include "zorbel/proxy/proxy.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace zorbel {

// Times and bounds of a link; tests shorten the times.
struct HubLinkLimits {
  std::chrono::milliseconds open{15000};
  std::chrono::milliseconds pairing_reply{15000};
  std::chrono::milliseconds keepalive{20000};
  std::chrono::milliseconds silence{60000};
  std::size_t max_in_flight = 64;
  std::size_t max_queued_bytes = std::size_t(64) << 20;
  // One back-off step; the waits are 1, 2, 4, 8, 16, 30 steps.
  std::chrono::milliseconds backoff_unit{1000};
  EnvLookup env = default_env_lookup();
};

// The refusal of the machine by the hub: the HTTP transport's
// unauthorized error, or a refused upgrade with 401 (with 403 as well when
// pairing).
bool is_unauthorized(const mirvane::base::Error& error, bool pairing);

boost::asio::awaitable<void> connect_hub(std::string url, std::shared_ptr<DaemonState> state,
                                         std::shared_ptr<const HubLinkLimits> limits);

}  // namespace zorbel
