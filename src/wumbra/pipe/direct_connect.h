// The direct road to a paired device: one attempt per endpoint, all at the
// same time, each a TCP connection (1.5 seconds, name resolution included)
// followed by the 'K' handshake (8 seconds). The first link wins and the
// other attempts are dropped. When all fail, the first failure that is not a
// time-out is reported, else the first one.
#pragma once

#include "wumbra/pipe/peer_handshake.h"

#include <chrono>
#include <string>
#include <vector>

namespace wumbra {

struct DirectEndpoint {
  std::string host;  // an address literal or a host name
  std::uint16_t port = 0;
  bool operator==(const DirectEndpoint&) const = default;
};

struct DirectLink {
  PeerLink link;
  DirectEndpoint endpoint;
};

struct DirectLimits {
  std::chrono::steady_clock::duration connect = std::chrono::milliseconds(1500);
  std::chrono::steady_clock::duration handshake = std::chrono::seconds(8);
};

// Texts of one attempt (not translated).
inline constexpr char kTimedOut[] = "timed out";
inline constexpr char kRefused[] = "refused";
inline constexpr char kBlocked[] = "blocked";
inline constexpr char kHandshakeTimedOut[] = "handshake timed out";
inline constexpr char kNoAddress[] = "could not resolve to any address";

// Fails with the translated "no address to reach the device at" for an
// empty list.
boost::asio::awaitable<mirvane::base::Result<DirectLink>> connect_over_endpoints(
    std::vector<DirectEndpoint> endpoints, KeyPair identity, Key32 responder_key,
    DirectLimits limits = {});

// The race's choice among failures, in the order they happened.
mirvane::base::Error choose_race_error(const std::vector<mirvane::base::Error>& failures);

}  // namespace wumbra
