// Reaching a paired device: its endpoints raced directly, or its
// end-to-end service on the relay, chosen by the last direct status and the
// relay's round trip; then the 'K' handshake. Also the status of a failed
// direct attempt and one request exchange under a reply deadline.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/devices/peer_records.h"
#include "wumbra/pipe/direct_connect.h"
#include "wumbra/pipe/noise_crypto.h"
#include "wumbra/pipe/peer_link.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>

namespace mirvane::core::peer {

// The wait for a ping, check or pair reply, and for a service reply (the
// other device may be starting its service).
inline constexpr std::chrono::seconds kReplyLimit{8};
inline constexpr std::chrono::seconds kServiceReplyLimit{30};
inline constexpr std::chrono::seconds kRelayHandshakeLimit{8};

struct PeerConnection {
  wumbra::PeerLink link;
  // The endpoint that answered; none through the relay.
  std::optional<Endpoint> endpoint;
};

// This device's identity key pair.
wumbra::KeyPair local_key_pair();

// Opens a link to `peer` (its stored copy). With `relay_allowed` false, or
// without a relay device id, or while signed out, only the endpoints are
// tried. Reads the direct status, never writes it.
boost::asio::awaitable<base::Result<PeerConnection>> peer_connect(Peer peer, bool relay_allowed);

// The handshake `params` over the end-to-end stream of the account device
// `relay_device_id`, bounded by 8 seconds (`timeout_text` on expiry); the
// stream's and the handshake's errors unchanged.
boost::asio::awaitable<base::Result<wumbra::PeerLink>> e2e_handshake(std::string relay_device_id,
                                                                     wumbra::InitiateParams params,
                                                                     std::string timeout_text);

// The entry of `endpoints` that a race reached through `reached`.
std::optional<Endpoint> endpoint_reached(const std::vector<Endpoint>& endpoints,
                                         const wumbra::DirectEndpoint& reached);

// The status of a failed direct attempt: the error's full text as note.
DirectStatus direct_status_failed(const base::Error& error);

// peer_send_request with a deadline: on expiry the link is closed and the
// exchange fails with "timed out".
boost::asio::awaitable<base::Result<base::codec::Value>> peer_request_within(
    wumbra::PeerLink link, base::codec::Value request, std::chrono::steady_clock::duration limit);

}  // namespace mirvane::core::peer
