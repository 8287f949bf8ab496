/*
 * Runs both sides of the link's two-message Noise handshake over a byte stream. An initiator
 * checks its keys, writes the greeting and its first message together, reads one answer and turns
 * the split keys into a started PeerLink. The accepting side reads the greeting, chooses pattern
 * and keys by it, and hands the Transport back for its caller to start the link. Each
 * HandshakeState goes through one write and one read, in the order its role demands, and is split
 * only after both. The first failure ends the coroutine with an error.
 */
#include "wumbra/pipe/peer_handshake.h"

#include "wumbra/pipe/frame.h"
#include "wumbra/pipe/texts.h"

namespace wumbra {

namespace asio = boost::asio;
using mirvane::base::Error;
using mirvane::base::Result;

// Both sides compute this on their own and never send it. In the IK patterns a difference already
// fails at the first message; a first NN message has no tag, so there it shows only when the
// initiator reads the answer.
Bytes peer_prologue(std::uint8_t greeting) {
  Bytes p(kPeerProtocolLabel.begin(), kPeerProtocolLabel.end());
  p.push_back(greeting);
  return p;
}

asio::awaitable<Result<PeerLink>> peer_noise_initiate(std::shared_ptr<ByteStream> stream,
                                                      InitiateParams params) {
  const std::uint8_t g = params.greeting;
  const bool anonymous = g == kGreetingInvite || g == kGreetingTicketRequest;
  HandshakeConfig config;
  config.initiator = true;
  config.prologue = peer_prologue(g);
  // Each greeting other than 'K' and 'Q' ends up with NN here.
  config.pattern = g == kGreetingPaired    ? NoisePattern::IK
                   : g == kGreetingPairing ? NoisePattern::IKpsk2
                                           : NoisePattern::NN;
#ifdef MIRVANE_NOISE_FIXED_EPHEMERALS
  config.fixed_ephemeral = params.fixed_ephemeral;
#endif
  if (!anonymous) {
    // The key checks come before any write, so a missing key leaves the stream untouched.
    if (!params.responder_key) co_return Error(kNoKeyForDevice);
    if (config.pattern != NoisePattern::NN) {
      if (!params.identity) co_return Error("this device has no identity key");
      config.static_keys = params.identity;
      config.remote_static = params.responder_key;
    }
  }
  // 'Q' without a psk is not caught here: the config stays without one and create() refuses it,
  // still before anything is written. A psk given with another greeting is ignored.
  if (params.psk && config.pattern == NoisePattern::IKpsk2) config.psk = params.psk;
  auto hs = HandshakeState::create(std::move(config));
  if (!hs) co_return std::move(hs).error();
  auto first = hs->write_message({});
  if (!first) co_return std::move(first).error();

  // Greeting and frame go out in a single write; for 'K' that is one byte followed by the frame of
  // a 96-byte message.
  Bytes out{g};
  const Bytes frame = encode_frame(*first);
  out.insert(out.end(), frame.begin(), frame.end());
  if (auto st = co_await stream->write_all(out); !st) co_return std::move(st).error();

  auto answer = co_await read_frame(*stream);
  // The cause of the read error is dropped. This is also the usual outcome when the responder
  // holds another key, because it then fails on our first message and closes without answering.
  if (!answer) co_return Error(translate("the device closed the connection during the handshake"));
  if (auto payload = hs->read_message(*answer); !payload)
    co_return Error(translate("the device is not the one paired (its key does not match)"));
  auto transport = hs->split();
  if (!transport) co_return std::move(transport).error();
  co_return peer_link_start(std::move(stream), std::move(*transport), params.limits);
}

asio::awaitable<Result<PeerLink>> peer_ticket_initiate(std::shared_ptr<ByteStream> stream,
                                                       Bytes ticket, Key32 ticket_key,
                                                       PumpLimits limits) {
  // The ticket travels as the body of one frame, so it must fit the frame limit; checking first
  // means nothing is sent for one that does not.
  if (ticket.size() > kMaxFrameBody) co_return Error("ticket too long");
  HandshakeConfig config;
  config.pattern = NoisePattern::NNpsk0;
  config.initiator = true;
  config.prologue = peer_prologue(kGreetingTicket);
  // The prologue becomes label, 'A', ticket. This ties the ticket's bytes to the handshake: if
  // they change on the way, the first message no longer authenticates.
  config.prologue.insert(config.prologue.end(), ticket.begin(), ticket.end());
  config.psk = ticket_key;
  auto hs = HandshakeState::create(std::move(config));
  if (!hs) co_return std::move(hs).error();
  auto first = hs->write_message({});
  if (!first) co_return std::move(first).error();
  Bytes out{kGreetingTicket};
  // The ticket goes first because the responder needs it to find the pre-shared key, without which
  // it cannot read the handshake message.
  for (const Bytes& body : {ticket, *first}) {
    const Bytes frame = encode_frame(body);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  if (auto st = co_await stream->write_all(out); !st) co_return std::move(st).error();
  auto answer = co_await read_frame(*stream);
  if (!answer || !hs->read_message(*answer)) co_return Error(kTicketRefused);
  auto transport = hs->split();
  if (!transport) co_return std::move(transport).error();
  co_return peer_link_start(std::move(stream), std::move(*transport), limits);
}

asio::awaitable<Result<PeerHandshake>> accept_peer_handshake(ByteStream& stream,
                                                             asio::ip::address source,
                                                             ResponderKeys keys) {
  (void)source;
  std::uint8_t g = 0;
  if (auto st = co_await read_exact(stream, std::span(&g, 1)); !st)
    co_return std::move(st).error();
  PeerHandshake result;
  result.greeting = g;
  if (g == kGreetingTicket) {
    if (!keys.ticket_check) co_return Error(kUnexpectedGreeting);
    // This path returns without setting peer_key: NNpsk0 carries no static key, so the initiator
    // is known only by its ticket.
    auto transport = co_await accept_ticket_handshake(stream, keys.ticket_check);
    if (!transport) co_return std::move(transport).error();
    result.transport = std::move(*transport);
    co_return result;
  }
  HandshakeConfig config;
  config.initiator = false;
  // Built from the byte actually received, not from what the initiator meant to send.
  config.prologue = peer_prologue(g);
#ifdef MIRVANE_NOISE_FIXED_EPHEMERALS
  config.fixed_ephemeral = keys.fixed_ephemeral;
#endif
  if (g == kGreetingPaired) {
    config.pattern = NoisePattern::IK;
    config.static_keys = keys.identity;
  } else if (g == kGreetingPairing) {
    // An unset pairing_key function counts as no code in force, the same as one that returns
    // nothing.
    auto psk = keys.pairing_key ? keys.pairing_key() : std::nullopt;
    if (!psk) co_return Error(kNoCodeInForce);
    config.pattern = NoisePattern::IKpsk2;
    config.static_keys = keys.identity;
    config.psk = psk;
  } else if ((g == kGreetingInvite || g == kGreetingTicketRequest) && keys.relay_origin) {
    // Reached only with relay_origin; otherwise 'I' and 'T' fall through to the same refusal as an
    // unknown byte.
    config.pattern = NoisePattern::NN;
  } else {
    co_return Error(kUnexpectedGreeting);
  }
  auto hs = HandshakeState::create(std::move(config));
  if (!hs) co_return std::move(hs).error();
  auto transport = co_await respond_handshake(stream, *hs);
  if (!transport) co_return std::move(transport).error();
  // Read after the handshake because the initiator's key arrives inside its first message. It
  // stays empty for NN.
  result.peer_key = hs->remote_static();
  result.transport = std::move(*transport);
  co_return result;
}

// hs must be a fresh responder state: it reads first, and after any failure it cannot be used
// again.
asio::awaitable<Result<Transport>> respond_handshake(ByteStream& stream, HandshakeState& hs) {
  auto first = co_await read_frame(stream);
  if (!first) co_return std::move(first).error();
  if (auto payload = hs.read_message(*first); !payload)
    co_return std::move(payload).error().context("handshake");
  auto second = hs.write_message({});
  if (!second) co_return std::move(second).error();
  if (auto st = co_await write_frame(stream, *second); !st) co_return std::move(st).error();
  // Comes after the write, so a caller gets transport keys only once the answer has been written;
  // splitting before both messages are done would fail.
  co_return hs.split();
}

}  // namespace wumbra
