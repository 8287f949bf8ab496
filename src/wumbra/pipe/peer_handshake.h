// The two sides of a link's handshake. The initiator sends one raw greeting
// byte that names the handshake, then the Noise messages as frames; the
// prologue is the peer protocol label followed by the greeting, so a changed
// greeting breaks the handshake.
//
//   'K'  Noise_IK_25519_ChaChaPoly_SHA256      a paired device
//   'Q'  Noise_IKpsk2_25519_ChaChaPoly_SHA256  pairing with a code's key at position 2
//   'I', 'T'  Noise_NN_25519_ChaChaPoly_SHA256 an invitation or a ticket request,
//        served only to streams of the relay's end-to-end service
//   'A'  Noise_NNpsk0_25519_ChaChaPoly_SHA256  a ticket's key at position 0; the
//        ticket bytes follow the greeting as a frame and end the prologue
//
// Both handshake messages carry an empty payload: for 'K' and 'Q' the first
// is 96 bytes, the second 48. Neither side sets a time limit: callers bound
// the handshake and drop the stream on expiry.
#pragma once

#include "wumbra/pipe/byte_stream.h"
#include "wumbra/pipe/direct_ticket.h"
#include "wumbra/pipe/noise_handshake.h"
#include "wumbra/pipe/peer_link.h"

#include <boost/asio/ip/address.hpp>

#include <functional>
#include <optional>
#include <string_view>

namespace wumbra {

// The peer protocol label: fixed, the same on every device.
inline constexpr std::string_view kPeerProtocolLabel = "mirvane-peer/v1 ";

inline constexpr std::uint8_t kGreetingPaired = 'K';
inline constexpr std::uint8_t kGreetingPairing = 'Q';
inline constexpr std::uint8_t kGreetingInvite = 'I';
inline constexpr std::uint8_t kGreetingTicketRequest = 'T';
inline constexpr std::uint8_t kGreetingTicket = 'A';

inline constexpr char kUnexpectedGreeting[] = "unexpected greeting";
inline constexpr char kNoCodeInForce[] = "no authorization code is in force";
inline constexpr char kNoKeyForDevice[] = "no key for the other device";
inline constexpr char kTicketRefused[] = "the ticket was refused";

// The prologue of a greeting: label, then the greeting byte.
Bytes peer_prologue(std::uint8_t greeting);

struct InitiateParams {
  std::uint8_t greeting = kGreetingPaired;
  // This device's identity key pair; used by 'K' and 'Q'.
  std::optional<KeyPair> identity;
  // The other device's static public key; required by every greeting but
  // 'I' and 'T' (which ignore it).
  std::optional<Key32> responder_key;
  // The pairing key of a code; only with 'Q'.
  std::optional<Key32> psk;
#ifdef MIRVANE_NOISE_FIXED_EPHEMERALS
  std::optional<Key32> fixed_ephemeral;
#endif
  PumpLimits limits;
};

// Greets, runs the handshake and starts the link. Errors: kNoKeyForDevice
// (nothing written), the stream's write error, the translated "the device
// closed the connection during the handshake" (no answer) and "the device is
// not the one paired (its key does not match)" (an answer that does not
// authenticate).
boost::asio::awaitable<mirvane::base::Result<PeerLink>> peer_noise_initiate(
    std::shared_ptr<ByteStream> stream, InitiateParams params);

// A direct link with a ticket another device issued: 'A', the ticket as a
// frame, then the handshake keyed by the ticket's pre-shared key. No answer,
// or one that does not authenticate, fails with kTicketRefused; write errors
// are the stream's.
boost::asio::awaitable<mirvane::base::Result<PeerLink>> peer_ticket_initiate(
    std::shared_ptr<ByteStream> stream, Bytes ticket, Key32 ticket_key, PumpLimits limits = {});

// What the responder side needs from the device's state.
struct ResponderKeys {
  KeyPair identity;
  // The pairing key of the authorization code in force, none when there is
  // none. Asked only for 'Q'.
  std::function<std::optional<Key32>()> pairing_key;
  // The key of a presented ticket ('A'), or why it is refused; none: 'A'
  // is not served.
  TicketCheck ticket_check;
  // 'I' and 'T' are served: the stream came through the relay's
  // end-to-end service (handed over inside this process), never a TCP
  // connection.
  bool relay_origin = false;
#ifdef MIRVANE_NOISE_FIXED_EPHEMERALS
  std::optional<Key32> fixed_ephemeral;
#endif
};

struct PeerHandshake {
  // The initiator's static public key ('K' and 'Q').
  std::optional<Key32> peer_key;
  std::uint8_t greeting = 0;
  Transport transport;
};

// The responder's two handshake messages on `stream` (borrowed), once `hs`
// is set up: reads the first, answers with the second (both payloads
// empty) and splits. A first message that does not authenticate fails with
// "handshake" and the Noise error as cause; nothing is written then.
boost::asio::awaitable<mirvane::base::Result<Transport>> respond_handshake(ByteStream& stream,
                                                                         HandshakeState& hs);

// The responder's side on an accepted connection (borrowed: it must outlive
// the call; the other arguments are copied). `source` is for the caller's
// logs only: what may be served follows from `keys`. Refusals:
// kUnexpectedGreeting for a greeting it does not serve ('I' and 'T' unless
// relay_origin, 'A' without ticket_check), the ticket check's refusal for
// 'A', kNoCodeInForce for
// 'Q' without a code, "handshake" (with the Noise error as cause) for a first
// message that does not authenticate, and the stream's errors. Nothing is
// written before the handshake succeeds.
boost::asio::awaitable<mirvane::base::Result<PeerHandshake>> accept_peer_handshake(
    ByteStream& stream, boost::asio::ip::address source, ResponderKeys keys);

}  // namespace wumbra
