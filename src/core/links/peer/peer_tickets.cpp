/*
 * Serves both ends of a direct ticket. The issuing side turns the policy and the store's fresh
 * ticket into a reply, and later derives the key of a ticket presented to it. The connecting side
 * takes a cached ticket or fetches one over the end-to-end stream, then races the ticket's
 * endpoints with it. Both sides share the peer store, which holds the ticket key and the cache.
 * The overloads without a store or policy read the process-wide ones and the current time, then
 * call the explicit ones.
 */
#include "core/links/peer/peer_tickets.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/abandon_after.h"
#include "core/links/peer/endpoints.h"
#include "core/links/peer/link_requests.h"
#include "core/links/peer/relay_road.h"
#include "wumbra/pipe/direct_connect.h"
#include "wumbra/pipe/direct_ticket.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

// Bounds only the request and its reply; the handshake before it runs under its own limit.
constexpr auto kTicketExchangeLimit = std::chrono::seconds(8);

uint64_t unix_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  // A system clock set before 1970 gives 0, since a negative count would wrap to a huge unsigned
  // time.
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

std::string bytes_text(std::span<const std::uint8_t> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string no_answer_text() { return i18n_translate_owned("the device did not answer"); }

wumbra::DialVariant ticket_variant(wumbra::Bytes ticket, wumbra::Key32 key) {
  wumbra::DialVariant v;
  // The closure owns its ticket and key, so a handshake started late in the race doesn't depend on
  // the caller's entry.
  v.handshake = [ticket = std::move(ticket), key](std::shared_ptr<wumbra::ByteStream> stream) {
    return wumbra::peer_ticket_initiate(std::move(stream), ticket, key);
  };
  v.handshake_timeout = wumbra::kHandshakeTimedOut;
  return v;
}

// The 'T' exchange over the device's end-to-end stream.
asio::awaitable<base::Result<codec::Value>> ask_for_ticket(std::string device_id) {
  wumbra::InitiateParams p;
  p.greeting = wumbra::kGreetingTicketRequest;
  std::string timeout_text = no_answer_text();
  auto made = co_await e2e_handshake(std::move(device_id), std::move(p), std::move(timeout_text));
  if (!made) co_return std::move(made).error();
  wumbra::PeerLink link = *made;
  codec::Value request = codec::Value::object();
  request.set("direct", codec::Value(true));
  auto reply = co_await peer_request_within(link, std::move(request), kTicketExchangeLimit);
  // Closed before the reply is looked at, so a failed exchange ends the link too.
  link->close();
  if (!reply) {
    // A timeout is told apart by its message text and gets the same wording as a handshake that
    // timed out.
    if (reply.error().message() == wumbra::kTimedOut) co_return base::Error(no_answer_text());
    co_return std::move(reply).error();
  }
  co_return reply;
}

}  // namespace

TicketPolicy current_ticket_policy() {
  PeerStore& store = peer_store();
  return TicketPolicy{relay_signed_in(), store.strict(), store.share_mode()};
}

codec::Value peer_ticket_issue(PeerStore& store, const TicketPolicy& policy, uint64_t now,
                               std::vector<Endpoint> endpoints) {
  // Share mode 2, not decided, is refused just like 0.
  if (!policy.signed_in || policy.strict || policy.share != 1) {
    codec::Value refusal = codec::Value::object();
    refusal.set("error", codec::Value(kTicketRefusal));
    return refusal;
  }
  wumbra::IssuedTicket issued = store.issue_ticket(now);
  codec::Value eps = codec::Value::array();
  for (const auto& e : endpoints) {
    // An endpoint that can't be encoded is left out; the ticket is still issued with the others.
    auto v = codec::to_value(e);
    if (v) eps.push_back(std::move(*v));
  }
  codec::Value reply = codec::Value::object();
  reply.set("ok", codec::Value(true));
  reply.set("ticket", codec::Value(base::base64url_encode(bytes_text(issued.ticket))));
  reply.set("key", codec::Value(base::base64url_encode(bytes_text(issued.key))));
  // Must come after the key is encoded into the reply, or the peer would get a wiped key.
  wumbra::wipe(issued.key.data(), issued.key.size());
  reply.set("ttl", codec::Value(uint64_t{wumbra::kTicketLifeSeconds}));
  reply.set("endpoints", std::move(eps));
  return reply;
}

codec::Value peer_ticket_issue() {
  PeerStore& store = peer_store();
  // A ticket goes to a device of the account on another machine, where
  // loopback would name that machine itself.
  return peer_ticket_issue(store, current_ticket_policy(), unix_now(), local_endpoints(store, Loopback::left_out));
}

base::Result<wumbra::Key32> peer_ticket_check(PeerStore& store, const TicketPolicy& policy,
                                              std::span<const std::uint8_t> ticket, uint64_t now) {
  return store.check_ticket(ticket, now, policy.signed_in && !policy.strict);
}

base::Result<wumbra::Key32> peer_ticket_check(std::span<const std::uint8_t> ticket) {
  return peer_ticket_check(peer_store(), current_ticket_policy(), ticket, unix_now());
}

void peer_reset_tickets() { peer_store().reset_tickets(); }

asio::awaitable<base::Result<PeerConnection>> connect_with_ticket(std::string device_id) {
  PeerStore& store = peer_store();
  auto entry = store.cached_ticket(device_id, Clock::now());
  if (!entry) {
    auto reply = co_await ask_for_ticket(device_id);
    if (!reply) co_return std::move(reply).error();
    // The clock is read again after the exchange, so validity counts from receipt and not from
    // before the wait.
    auto read = read_ticket_reply(*reply, Clock::now());
    if (!read) co_return std::move(read).error();
    // Cached by copy before the move below empties `read`, and before the race, so the drop after
    // a failed race finds it.
    store.cache_ticket(device_id, *read);
    entry = std::move(*read);
  }
  std::vector<wumbra::DirectEndpoint> eps;
  for (const auto& e : entry->endpoints) eps.push_back({e.host, e.port});
  wumbra::DialVariant variant = ticket_variant(entry->ticket, entry->key);
  auto raced = co_await wumbra::race_endpoints(std::move(eps), std::move(variant));
  if (!raced) {
    // A race the caller gave up on says nothing about the ticket, so it stays cached. After a real
    // failure it is dropped and the next attempt asks for a new one.
    const bool given_up = co_await abandoned();
    if (!given_up) store.drop_ticket(device_id);
    co_return std::move(raced).error();
  }
  // The race was given only host and port, so the entry's own endpoints go along with its result
  // to name the one reached.
  co_return PeerConnection{raced->link, endpoint_reached(entry->endpoints, raced->endpoint)};
}

}  // namespace mirvane::core::peer
