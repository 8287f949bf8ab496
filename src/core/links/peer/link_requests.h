// The readers of what another device sends as one line on a link: the
// first request of a link (status, service or neither), the pair request
// of a pairing link, and the reply to a ticket request.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/peer/peer_store.h"

#include <chrono>
#include <string>

namespace mirvane::core::peer {

inline constexpr char kNoTicketSent[] = "the device sent no ticket";
inline constexpr std::size_t kMaxTicketEndpoints = 16;

// "check" or "ping" the JSON value true make a status request, whatever
// else the request holds; else "unpair" true says the other device has
// forgotten this one; else "service" a string makes a service request.
enum class LinkRequestKind { status, unpair, service, unknown };
struct LinkRequest {
  LinkRequestKind kind = LinkRequestKind::unknown;
  std::string service;
};
LinkRequest read_link_request(const base::codec::Value& request);

// The request's "pair" member from the device the handshake authenticated
// as `public_key`: its "invite" code must name that key; the cleaned
// "name", else the code's name.
base::Result<PendingPairRequest> read_pair_request(const std::string& public_key,
                                                   const base::codec::Value& pair);

// A ticket reply as the connecting side reads it: "the device sent no
// ticket" without a 24-byte `ticket` and a 32-byte `key` (URL-safe Base64,
// unpadded); the endpoints cleaned (the first 16 entries at most, port not
// 0, host 1 to 253 of letters, digits and ".:_-"; a list that does not read
// gives none); valid until `received` + max(min(ttl, 900) - 60, 0) s.
base::Result<TicketEntry> read_ticket_reply(const base::codec::Value& reply,
                                            std::chrono::steady_clock::time_point received);

}  // namespace mirvane::core::peer
