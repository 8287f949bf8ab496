// What a device does with an authenticated link: answers its one request.
// A status request ("check" or "ping" true) gets the sharing flag, the name
// and the descriptor; a service request ("service" a string) is refused
// unless this device's sharing serves the link's side (a paired device
// unless sharing is off, an account device only when it is on), else the
// named local
// service is started or found, joined over loopback, answered with
// {"ok":true}, and a WebSocket on the link is bridged to it message by
// message until either side ends. Everything else gets "unknown request".
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "wumbra/pipe/peer_link.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace mirvane::core::peer {

struct ServiceLimits {
  // The WebSocket handshake on the link.
  std::chrono::steady_clock::duration link_handshake = std::chrono::seconds(30);
  std::chrono::steady_clock::duration close = std::chrono::seconds(2);
};

// Who is at the other end of the link: a paired device (its key is on the
// list) or a device of the account (it holds a ticket this device issued).
enum class LinkFrom { paired, account };

// Fails only when a reply cannot be written or the WebSocket handshake on
// the link fails; refusals are replies. The link is closed on return.
boost::asio::awaitable<base::Status> serve_peer_connection(wumbra::PeerLink link,
                                                           base::codec::Value request, LinkFrom from,
                                                           ServiceLimits limits = {});

}  // namespace mirvane::core::peer
