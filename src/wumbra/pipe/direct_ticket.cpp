#include "wumbra/pipe/direct_ticket.h"

#include "base/uuid.h"
#include "wumbra/pipe/frame.h"
#include "wumbra/pipe/peer_handshake.h"

namespace wumbra {

using mirvane::base::Error;

Key32 ticket_key_new() {
  Key32 k{};
  auto a = mirvane::base::uuid_v4();
  auto b = mirvane::base::uuid_v4();
  std::copy(a.begin(), a.end(), k.begin());
  std::copy(b.begin(), b.end(), k.begin() + 16);
  return k;
}

Key32 hkdf_sha256_32(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                     std::span<const std::uint8_t> info) {
  // Extract, then the first block of expand: T(1) = HMAC(PRK, info || 0x01).
  Digest prk = hmac_sha256(salt, ikm);
  Bytes block(info.begin(), info.end());
  block.push_back(0x01);
  Digest okm = hmac_sha256(prk, block);
  wipe(prk.data(), prk.size());
  Key32 out;
  std::copy(okm.begin(), okm.end(), out.begin());
  wipe(okm.data(), okm.size());
  return out;
}

Key32 ticket_psk(const Key32& ticket_key, std::span<const std::uint8_t> ticket) {
  auto salt = std::span(reinterpret_cast<const std::uint8_t*>(kTicketLabel.data()),
                        kTicketLabel.size());
  return hkdf_sha256_32(salt, ticket_key, ticket);
}

IssuedTicket ticket_issue(const Key32& ticket_key, std::uint64_t now) {
  IssuedTicket t;
  auto nonce = mirvane::base::uuid_v4();
  t.ticket.assign(nonce.begin(), nonce.end());
  const std::uint64_t expiry = now + kTicketLifeSeconds;
  for (int i = 7; i >= 0; --i) t.ticket.push_back(static_cast<std::uint8_t>(expiry >> (8 * i)));
  t.key = ticket_psk(ticket_key, t.ticket);
  return t;
}

mirvane::base::Result<Key32> ticket_check(const Key32& ticket_key,
                                          std::span<const std::uint8_t> ticket, std::uint64_t now,
                                          bool accepting) {
  if (ticket.size() != kTicketSize || !accepting) return Error(kNoTicketAccepted);
  std::uint64_t expiry = 0;
  for (std::size_t i = 16; i < kTicketSize; ++i) expiry = (expiry << 8) | ticket[i];
  if (!(now < expiry)) return Error(kTicketExpired);
  return ticket_psk(ticket_key, ticket);
}

boost::asio::awaitable<mirvane::base::Result<Transport>> accept_ticket_handshake(ByteStream& stream,
                                                                                 TicketCheck check) {
  auto ticket = co_await read_frame(stream);
  if (!ticket) co_return std::move(ticket).error();
  auto psk = check ? check(*ticket) : mirvane::base::Result<Key32>(Error(kNoTicketAccepted));
  if (!psk) co_return std::move(psk).error();
  HandshakeConfig config;
  config.pattern = NoisePattern::NNpsk0;
  config.initiator = false;
  config.prologue = peer_prologue(kGreetingTicket);
  config.prologue.insert(config.prologue.end(), ticket->begin(), ticket->end());
  config.psk = *psk;
  auto hs = HandshakeState::create(std::move(config));
  if (!hs) co_return std::move(hs).error();
  auto transport = co_await respond_handshake(stream, *hs);
  co_return transport;
}

}  // namespace wumbra
