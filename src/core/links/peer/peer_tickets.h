// Direct tickets between devices of one relay account. This device issues
// a ticket to another device of the account over the relay's end-to-end
// stream ('T'); that device then connects straight to this one's endpoints
// with it ('A'), without being paired. Nothing is kept of issued tickets:
// the key of a presented ticket is derived again from the secret ticket
// key, which only this process holds and which a new relay credential
// replaces.
//
// The connecting side asks for a ticket, keeps it for the smaller of its
// `ttl` and 900 s, less 60 s, and races the ticket's endpoints with it.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/peer/link_requests.h"
#include "core/links/peer/peer_connect.h"
#include "core/links/peer/peer_store.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace mirvane::core::peer {

inline constexpr char kTicketRefusal[] = "this device only accepts end-to-end encrypted devices";

// What decides whether this device deals in tickets.
struct TicketPolicy {
  bool signed_in = false;
  bool strict = false;
  int share = 2;
};
TicketPolicy current_ticket_policy();

// The ticket reply {ok, ticket, key, ttl, endpoints}, or the refusal
// {error} unless signed in, strict off and sharing with the account's
// devices. `now` is whole seconds since 1970.
base::codec::Value peer_ticket_issue(PeerStore& store, const TicketPolicy& policy, uint64_t now,
                                     std::vector<Endpoint> endpoints);
base::codec::Value peer_ticket_issue();

// The pre-shared key of a presented ticket: "no ticket is accepted" (not
// 24 bytes, signed out or strict) or "the ticket expired".
base::Result<wumbra::Key32> peer_ticket_check(PeerStore& store, const TicketPolicy& policy,
                                              std::span<const std::uint8_t> ticket, uint64_t now);
base::Result<wumbra::Key32> peer_ticket_check(std::span<const std::uint8_t> ticket);

// Called whenever the relay credential is stored or removed.
void peer_reset_tickets();

// A link to the account device `device_id` (its relay device id) with a
// ticket: the cached one, else one asked for over its end-to-end stream
// ('T', 8 s for the handshake and 8 s for the reply); then the ticket's
// endpoints raced with 'A'. A failed race drops the cached ticket.
boost::asio::awaitable<base::Result<PeerConnection>> connect_with_ticket(std::string device_id);

}  // namespace mirvane::core::peer
