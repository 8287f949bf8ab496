/*
 * Pairs this device with others and keeps the stored records of them current, through coroutines
 * that open a link, send a request and judge the reply. A pasted code is parsed, its endpoints are
 * raced, the relay is tried when that fails, and a pending record is stored, which a later check
 * confirms. A device of the account is first asked for a code and then takes the same path. Pings
 * supply the direct status, and a not-paired reply can end with the record being forgotten. The
 * peer store is the shared state: functions work on a copied record and write back by public key,
 * because the store can change during a wait.
 */
#include "core/links/peer/peer_pairing.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/all_at_once.h"
#include "core/links/peer/endpoints.h"
#include "core/links/peer/link_deadline.h"
#include "core/links/peer/peer_connect.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_request.h"
#include "core/links/peer/peer_store.h"
#include "core/links/peer/relay_road.h"
#include "wumbra/pipe/direct_connect.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

// Doubles as a marker: peer_pair_with_code looks for this exact text inside the race's error to
// tell a refused code from an unreachable device, so both places must take it from here.
std::string refused_code_text() {
  return i18n_translate_owned("the device refused the authorization code; copy it again");
}

std::string no_answer_text() { return i18n_translate_owned("the device did not answer"); }

// The kind becomes a key set to true: "ping" gives an object with "ping" true and this device's
// own descriptor under "hello".
codec::Value status_request(std::string_view kind) {
  codec::Value r = codec::Value::object();
  r.set(std::string(kind), codec::Value(true));
  r.set("hello", codec::Value(peer_local_descriptor()));
  return r;
}

// The pairing handshake and the pair request over one new connection.
wumbra::DialVariant pairing_variant(wumbra::Key32 key, wumbra::Key32 psk, codec::Value request) {
  wumbra::DialVariant v;
  v.handshake = [key, psk](std::shared_ptr<wumbra::ByteStream> stream) {
    wumbra::InitiateParams p;
    p.greeting = wumbra::kGreetingPairing;
    p.identity = local_key_pair();
    p.responder_key = key;
    p.psk = psk;
    return wumbra::peer_noise_initiate(std::move(stream), p);
  };
  v.handshake_timeout = no_answer_text();
  // Whatever made the handshake fail, the user reads that the code was refused; a timeout has its
  // own text above.
  v.handshake_failure = [](base::Error) { return base::Error(refused_code_text()); };
  // The captured request lives in the lambda object, not in the coroutine's frame, so the variant
  // must outlive a running exchange. Only the success of the reply counts; its content is dropped.
  v.exchange = [request = std::move(request)](wumbra::PeerLink link) -> asio::awaitable<base::Status> {
    auto reply = co_await wumbra::peer_send_request(*link, request);
    if (!reply) co_return std::move(reply).error();
    co_return base::Status{};
  };
  v.exchange_timeout = no_answer_text();
  return v;
}

// The relay phase of pairing: the same handshake and request over the
// device's end-to-end stream.
asio::awaitable<base::Status> pair_over_relay(std::string relay_device_id, wumbra::Key32 key,
                                              wumbra::Key32 psk, codec::Value request) {
  auto stream = co_await relay_open_e2e(std::move(relay_device_id));
  if (!stream) co_return std::move(stream).error();
  auto ex = co_await asio::this_coro::executor;
  // A second owner of the stream, so that the deadline's callback can close it while the handshake
  // is still using it.
  std::shared_ptr<wumbra::ByteStream> s = *stream;
  wumbra::PeerLink link;
  {
    // Covers the handshake only, since the block ends before the request. The request then gets a
    // kReplyLimit of its own.
    LinkDeadline deadline(ex, kReplyLimit, [s] { s->close(); });
    wumbra::InitiateParams p;
    p.greeting = wumbra::kGreetingPairing;
    p.identity = local_key_pair();
    p.responder_key = key;
    p.psk = psk;
    auto made = co_await wumbra::peer_noise_initiate(s, p);
    // Tested before the handshake's own result: closing the stream makes the handshake fail, which
    // would otherwise read as a refused code. A link finished just as the time ran out sits on a
    // closed stream, so it is dropped as well.
    if (deadline.expired()) {
      if (made) (*made)->close();
      co_return base::Error(no_answer_text());
    }
    if (!made) co_return base::Error(refused_code_text());
    link = *made;
  }
  auto reply = co_await peer_request_within(link, std::move(request), kReplyLimit);
  link->close();
  if (!reply) {
    // kTimedOut is an internal marker, replaced here by text meant for the user.
    if (reply.error().message() == wumbra::kTimedOut) co_return base::Error(no_answer_text());
    co_return std::move(reply).error();
  }
  co_return base::Status{};
}

}  // namespace

asio::awaitable<base::Result<PairingResult>> peer_pair_with_code(Invite invite) {
  const Identity& own = load_or_create_identity();
  // Compared before any connection is made, so a device never dials itself with its own code.
  if (invite.public_key == own.public_key)
    co_return base::Error(
        i18n_translate_owned("that is this device's own authorization code; paste the other device's"));
  if (!invite.secret)
    co_return base::Error(i18n_translate_owned("this authorization code cannot be used to connect"));
  const wumbra::Key32 psk = peer_pairing_key(*invite.secret);
  auto key = parse_peer_public_key(invite.public_key);
  if (!key) co_return std::move(key).error();

  PeerStore& store = peer_store();
  codec::Value pair = codec::Value::object();
  pair.set("name", codec::Value(local_device_name(store)));
  pair.set("invite", codec::Value(peer_local_descriptor()));
  codec::Value request = codec::Value::object();
  request.set("pair", std::move(pair));

  std::vector<wumbra::DirectEndpoint> eps;
  for (const auto& e : invite.endpoints) eps.push_back({e.host, e.port});
  // The request is copied into the variant, not moved, because the relay phase below may have to
  // send it again.
  auto direct = co_await wumbra::race_endpoints(std::move(eps), pairing_variant(*key, psk, request));
  base::Status outcome;
  if (!direct) {
    const std::string chosen = direct.error().message();
    std::string message;
    // A substring search, so the refusal is recognised even when the race's message carries other
    // text around it.
    if (chosen.find(refused_code_text()) != std::string::npos)
      message = i18n_translate_fmt(
          "{name} did not accept this authorization code: it lasts 10 minutes and only the newest "
          "one works. Copy a new one there. ({err})",
          {{"name", invite.name}, {"err", chosen}});
    else
      message = i18n_translate_fmt(
          "cannot reach {name} directly ({reason}); both machines need the same Wi-Fi or Tailscale "
          "network, or the same account",
          {{"name", invite.name}, {"reason", chosen}});
    // The direct failure stands unless the relay is tried. The relay's outcome then replaces it
    // whole, so a failure there is the one the user sees. A refused code does not prevent the
    // relay attempt.
    outcome = base::Error(std::move(message));
    if (invite.relay_device_id && relay_signed_in())
      outcome = co_await pair_over_relay(*invite.relay_device_id, *key, psk, request);
  }
  if (!outcome) {
    base::diag_warn("pairing not sent", {{"device", invite.name}, {"error", outcome.error().full()}});
    co_return std::move(outcome).error();
  }
  base::diag("pairing sent", {{"device", invite.name}});
  // Reached only after the device answered the pair request, so a failed attempt leaves no pending
  // record behind.
  store.add_pending(invite.public_key, invite.name, invite.endpoints, invite.relay_device_id);
  co_return PairingResult{invite.name, invite.public_key,
                          pairing_check_code(own.public_key, invite.public_key)};
}

asio::awaitable<base::Result<PairingResult>> peer_pair_with_account_device(std::string relay_device_id) {
  wumbra::InitiateParams p;
  p.greeting = wumbra::kGreetingInvite;
  std::string timeout_text = no_answer_text();
  auto made = co_await e2e_handshake(std::move(relay_device_id), std::move(p), std::move(timeout_text));
  if (!made) co_return std::move(made).error();
  wumbra::PeerLink link = *made;
  codec::Value request = codec::Value::object();
  request.set("invite", codec::Value(true));
  auto reply = co_await peer_request_within(link, std::move(request), kReplyLimit);
  // This link only fetches the code; pairing opens a new connection with it.
  link->close();
  if (!reply) {
    if (reply.error().message() == wumbra::kTimedOut) co_return base::Error(no_answer_text());
    co_return std::move(reply).error();
  }
  // The reply may be any kind of value, so its type is checked before the lookup, and the code
  // must be a string.
  const codec::Value* invite = reply->is_object() ? reply->find("invite") : nullptr;
  if (!invite || !invite->is_string())
    co_return base::Error(i18n_translate_owned("the device sent no authorization code"));
  // The received code goes through the same parsing and checks as a pasted one, the test for this
  // device's own key included.
  co_return co_await peer_pair_command(invite->as_string());
}

asio::awaitable<base::Result<PairingResult>> peer_pair_command(std::string code) {
  auto invite = parse_authorization_code(code);
  if (!invite) co_return std::move(invite).error();
  co_return co_await peer_pair_with_code(std::move(*invite));
}

asio::awaitable<bool> peer_check_pair_acceptance(std::string public_key) {
  PeerStore& store = peer_store();
  std::optional<Peer> found;
  for (auto& p : store.snapshot().peers)
    if (p.public_key == public_key) {
      // The record is moved out of the snapshot, which therefore has to be a copy of the store's
      // data.
      found = std::move(p);
      break;
    }
  if (!found) co_return false;
  // A confirmed device counts as accepted without being contacted.
  if (!found->pending) co_return true;
  auto conn = co_await peer_connect(*found, true);
  if (!conn) co_return false;
  auto reply = co_await peer_request_within(conn->link, status_request("check"), kReplyLimit);
  conn->link->close();
  // Any reply without error means accepted; a failed connection or request leaves the record
  // pending for a later check.
  if (!reply) co_return false;
  // Confirmed first, so that the hosting restarted below starts with the device already confirmed
  // in the store.
  store.mark_confirmed(public_key);
  peer_take_invite(store, *found, *reply);
  relay_restart_hosting_if_signed_in();
  co_return true;
}

asio::awaitable<base::Result<std::string>> peer_accept_request(std::string public_key) {
  PeerStore& store = peer_store();
  auto name = store.accept_request(public_key);
  if (!name) co_return base::Error("this pairing request is no longer pending");
  std::optional<Peer> found;
  for (auto& p : store.snapshot().peers)
    if (p.public_key == public_key) found = std::move(p);
  // The record can disappear between the acceptance and this second look at the store.
  if (!found) co_return base::Error(i18n_translate_owned("that request is gone"));
  name = found->alias.value_or(found->name);
  // The limit is tested only after a failed ping, so at least one ping is made, and one begun
  // before the limit still runs to its end.
  const auto deadline = Clock::now() + kAcceptConfirmLimit;
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto ping = co_await peer_ping(*found, true);
    if (ping) {
      DirectStatus s;
      s.endpoint = ping->endpoint;
      s.rtt_ms = ping->rtt_ms;
      s.share = ping->share;
      s.measured_at = Clock::now();
      // A ping without an endpoint still proves the pairing, but says nothing to record as a
      // direct status.
      if (ping->endpoint) store.set_direct_status(public_key, std::move(s));
      co_return *name;
    }
    if (Clock::now() >= deadline) {
      // A device that still holds this one as pending answers the same
      // until its own check: only at the end does that mean it gave up.
      if (ping.error().message() == kNotPairedReply) {
        store.forget(public_key);
        base::diag("pairing abandoned by the other device", {{"device", *name}});
        co_return base::Error(i18n_translate_fmt(
            "{name} is no longer waiting for this pairing; make a new code with mirvane invite and pair again",
            {{"name", *name}}));
      }
      co_return base::Error(i18n_translate_fmt(
          "accepted {name}, but it cannot be reached ({reason}); it connects when it checks back",
          {{"name", *name}, {"reason", ping.error().full()}}));
    }
    // as_tuple delivers a cancelled wait as a value instead of an exception, and the result is
    // ignored.
    asio::steady_timer pause(ex, std::chrono::seconds(1));
    (void)co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

asio::awaitable<base::Result<UnpairResult>> peer_unpair(std::string public_key) {
  PeerStore& store = peer_store();
  std::optional<Peer> found;
  for (auto& p : store.snapshot().peers)
    if (p.public_key == public_key) {
      found = std::move(p);
      break;
    }
  if (!found) co_return base::Error(i18n_translate_owned("no paired device has this key"));
  UnpairResult out;
  out.name = found->alias.value_or(found->name);
  if (!found->pending) {
    if (auto conn = co_await peer_connect(*found, true)) {
      codec::Value request = codec::Value::object();
      request.set("unpair", codec::Value(true));
      auto reply = co_await peer_request_within(conn->link, std::move(request), kReplyLimit);
      conn->link->close();
      // A device that no longer knows this one has forgotten it already.
      out.told = reply.ok() || reply.error().message() == kNotPairedReply;
    }
  }
  // Runs whether or not the device was told, so an unreachable device can still be unpaired here.
  store.forget(public_key);
  co_return out;
}

asio::awaitable<base::Result<PingResult>> peer_ping(Peer peer, bool relay_allowed) {
  auto conn = co_await peer_connect(std::move(peer), relay_allowed);
  if (!conn) co_return std::move(conn).error();
  // Started after the connection is made, so the round trip leaves out dialling and the handshake.
  const auto t0 = Clock::now();
  auto reply = co_await peer_request_within(conn->link, status_request("ping"), kReplyLimit);
  const auto elapsed = Clock::now() - t0;
  conn->link->close();
  if (!reply) co_return std::move(reply).error();
  PingResult out;
  out.endpoint = conn->endpoint;
  out.rtt_ms = direct_rtt_ms(elapsed);
  const codec::Value* share = reply->is_object() ? reply->find("share") : nullptr;
  // A missing "share", or one that is not a boolean, counts as false.
  out.share = share && share->is_bool() && share->as_bool();
  out.reply = std::move(*reply);
  co_return out;
}

asio::awaitable<void> peer_check_device(Peer peer) {
  if (peer.pending) {
    (void)co_await peer_check_pair_acceptance(peer.public_key);
    co_return;
  }
  PeerStore& store = peer_store();
  // The copy loses its relay id for the direct attempt; the original keeps it for the relay
  // attempt further down.
  Peer direct_only = peer;
  direct_only.relay_device_id.reset();
  auto direct = co_await peer_ping(direct_only, false);
  // The device proved its key and says it no longer knows this one: it was
  // unpaired there while this one could not be told. Right after this one
  // accepted it, it still holds this one as pending until its own check
  // (at most the code's lifetime) and says the same: that counts only once
  // this one has reached it before, or that time is over.
  auto unpaired_there = [&](const base::Error& e) {
    if (e.message() != kNotPairedReply) return false;
    const auto before = store.direct_status(peer.public_key);
    const bool reached_before = before && before->rtt_ms;
    // If the lifetime counts 600, a record added at 1000 is settled from 1600 on.
    const bool settled =
        peer.added_at + static_cast<uint64_t>(kAuthorizationLifetime.count()) <= store.unix_now();
    if (!reached_before && !settled) return false;
    // Logged only when this call removed the record. True is returned either way, so the caller
    // stops and writes no status for a forgotten device.
    if (store.forget(peer.public_key)) base::diag("unpaired by the other device", {{"device", peer.name}});
    return true;
  };
  if (!direct && unpaired_there(direct.error())) co_return;
  if (direct) {
    peer_take_invite(store, peer, direct->reply);
    DirectStatus s;
    s.endpoint = direct->endpoint;
    s.rtt_ms = direct->rtt_ms;
    s.share = direct->share;
    s.measured_at = Clock::now();
    store.set_direct_status(peer.public_key, std::move(s));
    co_return;
  }
  bool share = false;
  // Carries the last known share over, so that a failed direct ping alone does not reset it.
  if (auto previous = store.direct_status(peer.public_key)) share = previous->share;
  if (peer.relay_device_id && relay_signed_in()) {
    auto relayed = co_await peer_ping(peer, true);
    if (!relayed && unpaired_there(relayed.error())) co_return;
    if (relayed) {
      share = relayed->share;
      peer_take_invite(store, peer, relayed->reply);
    }
  }
  // The status describes the direct path: even when the relay answered, the direct error is
  // stored, and the relay's reply only updates share and the invite.
  DirectStatus s = direct_status_failed(direct.error());
  s.share = share;
  store.set_direct_status(peer.public_key, std::move(s));
}

asio::awaitable<void> peer_check_all() {
  // The list is taken once at the start; a device stored during the run waits for the next call.
  co_await all_at_once(peer_store().snapshot().peers,
                       [](Peer p) -> asio::awaitable<void> { co_await peer_check_device(std::move(p)); });
}

}  // namespace mirvane::core::peer
