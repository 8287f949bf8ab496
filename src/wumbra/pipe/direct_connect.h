// The direct road to a device: one attempt per endpoint, all at the same
// time, each a TCP connection (1.5 seconds, name resolution included)
// followed by a handshake (8 seconds) and, for pairing, one request
// exchange (8 seconds). The first link wins and the other attempts are
// dropped. When all fail, the first failure that is not a time-out is
// reported, else the first one.
#pragma once

#include "wumbra/pipe/peer_handshake.h"

#include <chrono>
#include <functional>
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
  std::chrono::steady_clock::duration exchange = std::chrono::seconds(8);
};

// What one attempt runs once its TCP connection is up. The inputs are
// shared read-only by every attempt of a race.
struct DialVariant {
  // The handshake over the new connection.
  std::function<boost::asio::awaitable<mirvane::base::Result<PeerLink>>(
      std::shared_ptr<ByteStream>)>
      handshake;
  // The failure when the handshake runs out of time.
  std::string handshake_timeout;
  // Replaces a handshake failure's error; none passes it through.
  std::function<mirvane::base::Error(mirvane::base::Error)> handshake_failure;
  // Optional: one exchange on the new link; an attempt with it closes the
  // link afterwards and succeeds without one. Its expiry fails with
  // `exchange_timeout`.
  std::function<boost::asio::awaitable<mirvane::base::Status>(PeerLink)> exchange;
  std::string exchange_timeout;
};

// The 'K' handshake of a paired device.
DialVariant paired_variant(KeyPair identity, Key32 responder_key);

// Races `variant` over the endpoints; the link is null for a variant with
// an exchange.
boost::asio::awaitable<mirvane::base::Result<DirectLink>> race_endpoints(
    std::vector<DirectEndpoint> endpoints, DialVariant variant, DirectLimits limits = {});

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
