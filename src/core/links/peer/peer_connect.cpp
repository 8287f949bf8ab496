/*
 * Opens an authenticated link to a known peer, either directly to one of its stored endpoints or
 * through the relay, and sends single requests with a time limit. `peer_connect` picks the order
 * of the two roads from the last direct measurement and a recent relay round trip, and falls back
 * to the other road where that can still help. Time limits work by closing the stream or link
 * under the waiting operation, so the expiry flag has to be looked at before the operation's own
 * result.
 */
#include "core/links/peer/peer_connect.h"

#include "base/net/asio_names.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/link_deadline.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_store.h"
#include "core/links/peer/relay_road.h"
#include "wumbra/pipe/direct_connect.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <limits>

namespace mirvane::core::peer {
namespace {

using Clock = std::chrono::steady_clock;

// How long a failed direct attempt makes `peer_connect` go to the relay without trying the
// endpoints again.
constexpr auto kRecentFailure = std::chrono::seconds(30);

// The relay attempt: the device's end-to-end stream, then the handshake
// within 8 seconds.
asio::awaitable<base::Result<wumbra::PeerLink>> relay_attempt(std::string relay_device_id,
                                                              wumbra::Key32 key) {
  wumbra::InitiateParams p;
  p.greeting = wumbra::kGreetingPaired;
  p.identity = local_key_pair();
  p.responder_key = key;
  std::string timeout_text = wumbra::kHandshakeTimedOut;
  co_return co_await e2e_handshake(std::move(relay_device_id), std::move(p), std::move(timeout_text));
}

// Holds `peer` by reference across a suspension, so the caller must keep it alive until this
// finishes.
asio::awaitable<base::Result<PeerConnection>> direct_race(const Peer& peer, wumbra::Key32 key) {
  std::vector<wumbra::DirectEndpoint> eps;
  for (const auto& e : peer.endpoints) eps.push_back({e.host, e.port});
  auto raced = co_await wumbra::connect_over_endpoints(std::move(eps), local_key_pair(), key);
  if (!raced) co_return std::move(raced).error();
  co_return PeerConnection{raced->link, endpoint_reached(peer.endpoints, raced->endpoint)};
}

}  // namespace

wumbra::KeyPair local_key_pair() {
  PeerKey priv = identity_private_key(load_or_create_identity());
  auto pair = wumbra::keypair_from_private(priv);
  // Clears the raw private key once the pair is built, whether or not that worked.
  wumbra::wipe(priv.data(), priv.size());
  return pair ? *pair : wumbra::KeyPair{};
}

asio::awaitable<base::Result<PeerConnection>> peer_connect(Peer peer, bool relay_allowed) {
  auto key = parse_peer_public_key(peer.public_key);
  if (!key) co_return std::move(key).error();
  const auto status = peer_store().direct_status(peer.public_key);
  // A status without a round trip time records a failure, as `direct_status_failed` writes it.
  const bool recently_failed = status && !status->rtt_ms &&
                               Clock::now() - status->measured_at < kRecentFailure;
  std::optional<std::string> relay_device;
  if (relay_allowed && peer.relay_device_id && relay_signed_in()) relay_device = peer.relay_device_id;
  bool relay_preferred = false;
  if (relay_device && status && status->rtt_ms) {
    if (auto r = relay_rtt_recent(*relay_device)) {
      // Doubled in 64 bits and capped, so a huge value cannot wrap to a small one. With the relay
      // at 40 ms, a direct time of 90 prefers the relay and 80 does not.
      const uint64_t doubled = std::min<uint64_t>(uint64_t{*r} * 2, std::numeric_limits<uint32_t>::max());
      relay_preferred = *status->rtt_ms > doubled;
    }
  }
  if (relay_device && (recently_failed || relay_preferred)) {
    auto relayed = co_await relay_attempt(*relay_device, *key);
    if (relayed) co_return PeerConnection{*relayed, std::nullopt};
    // The two reasons exclude each other, as one needs a measured time and the other its absence.
    // Without a preference, direct has just failed and is not tried again.
    if (!relay_preferred) co_return std::move(relayed).error();
    auto direct = co_await direct_race(peer, *key);
    if (direct) co_return direct;
    // Both roads failed; the error of the one tried first is reported.
    co_return std::move(relayed).error();
  }
  auto direct = co_await direct_race(peer, *key);
  if (direct) co_return direct;
  if (relay_device) {
    auto relayed = co_await relay_attempt(*relay_device, *key);
    if (relayed) co_return PeerConnection{*relayed, std::nullopt};
    co_return std::move(relayed).error();
  }
  // The name the user gave it, where one is given; the reason with its
  // causes (the refused or timed-out address), "no address" when the
  // device left none.
  const std::string& name = peer.alias && !peer.alias->empty() ? *peer.alias : peer.name;
  const std::string reason =
      peer.endpoints.empty() ? i18n_translate_owned("no address") : direct.error().full();
  // Reached only when no relay could be used, hence the advice about the same account.
  co_return base::Error(i18n_translate_fmt(
      "cannot reach {name} directly ({reason}); both machines need the same Wi-Fi or Tailscale "
      "network, or the same account",
      {{"name", name}, {"reason", reason}}));
}

asio::awaitable<base::Result<wumbra::PeerLink>> e2e_handshake(std::string relay_device_id,
                                                              wumbra::InitiateParams params,
                                                              std::string timeout_text) {
  auto stream = co_await relay_open_e2e(std::move(relay_device_id));
  if (!stream) co_return std::move(stream).error();
  auto ex = co_await asio::this_coro::executor;
  std::shared_ptr<wumbra::ByteStream> s = *stream;
  // Armed once the stream is open, so the time spent opening it does not count towards the limit.
  LinkDeadline deadline(ex, kRelayHandshakeLimit, [s] { s->close(); });
  auto link = co_await wumbra::peer_noise_initiate(s, std::move(params));
  // Closing the stream may surface as some other error, or the handshake may finish just as time
  // runs out. Both must be reported as a timeout, and a link made too late is closed.
  if (deadline.expired()) {
    if (link) (*link)->close();
    co_return base::Error(std::move(timeout_text));
  }
  co_return link;
}

// Gives back the stored entry, which has the network kind that the reached address lacks. The
// first match wins; without one there is no endpoint.
std::optional<Endpoint> endpoint_reached(const std::vector<Endpoint>& endpoints,
                                         const wumbra::DirectEndpoint& reached) {
  for (const auto& e : endpoints)
    if (e.host == reached.host && e.port == reached.port) return e;
  return std::nullopt;
}

// Leaves `rtt_ms` alone and sets the time, which together start the period in which `peer_connect`
// avoids direct attempts.
DirectStatus direct_status_failed(const base::Error& error) {
  DirectStatus s;
  s.note = error.full();
  s.share = false;
  s.measured_at = Clock::now();
  return s;
}

asio::awaitable<base::Result<base::codec::Value>> peer_request_within(
    wumbra::PeerLink link, base::codec::Value request, Clock::duration limit) {
  auto ex = co_await asio::this_coro::executor;
  // Expiry closes the link itself, so after a timeout the caller cannot use it for another
  // request.
  LinkDeadline deadline(ex, limit, [link] { link->close(); });
  auto reply = co_await wumbra::peer_send_request(*link, request);
  if (deadline.expired()) co_return base::Error(wumbra::kTimedOut);
  co_return reply;
}

}  // namespace mirvane::core::peer
