// Direct tickets: what lets another device of the account connect straight
// to this one without being paired. A ticket is 24 bytes, a 16-byte random
// nonce then the expiry (seconds since 1970, big-endian, issue time + 900).
// Its pre-shared key is HKDF-SHA256 with the salt "mirvane-ticket/v1", the
// device's secret ticket key as input and the ticket as info, so the
// issuing device keeps no list: it derives the key again from the presented
// ticket, and a forged or altered ticket gives a key the other side lacks.
//
// The connecting side presents the ticket with the greeting 'A' and a frame
// holding the ticket, then runs Noise_NNpsk0 keyed by it, the ticket ending
// the prologue (peer_ticket_initiate; the responder is below).
#pragma once

#include "wumbra/pipe/byte_stream.h"
#include "wumbra/pipe/noise_handshake.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace wumbra {

inline constexpr std::string_view kTicketLabel = "mirvane-ticket/v1";
inline constexpr std::size_t kTicketSize = 24;
inline constexpr std::uint64_t kTicketLifeSeconds = 900;

inline constexpr char kNoTicketAccepted[] = "no ticket is accepted";
inline constexpr char kTicketExpired[] = "the ticket expired";

// A fresh ticket key: two random 16-byte draws.
Key32 ticket_key_new();

// HKDF-SHA256 (RFC 5869): salt, input key material, info; 32 bytes out.
Key32 hkdf_sha256_32(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                     std::span<const std::uint8_t> info);

struct IssuedTicket {
  Bytes ticket;  // 24 bytes
  Key32 key;
};

// A ticket issued at `now` (whole seconds since 1970; 0 before it).
IssuedTicket ticket_issue(const Key32& ticket_key, std::uint64_t now);
Key32 ticket_psk(const Key32& ticket_key, std::span<const std::uint8_t> ticket);

// The pre-shared key of a presented ticket: kNoTicketAccepted when it is not
// 24 bytes or `accepting` is false (signed out, or strict), kTicketExpired
// unless `now` is before its expiry.
mirvane::base::Result<Key32> ticket_check(const Key32& ticket_key,
                                          std::span<const std::uint8_t> ticket, std::uint64_t now,
                                          bool accepting);

// Gives the pre-shared key of a presented ticket, or why it is refused.
using TicketCheck = std::function<mirvane::base::Result<Key32>(std::span<const std::uint8_t>)>;

// The responder's side after the greeting 'A' was read: the ticket frame,
// its check, then Noise_NNpsk0. Nothing is written when the check fails.
boost::asio::awaitable<mirvane::base::Result<Transport>> accept_ticket_handshake(
    ByteStream& stream, TicketCheck check);

}  // namespace wumbra
