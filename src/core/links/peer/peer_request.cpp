#include "core/links/peer/peer_request.h"

#include "base/codec/parse.h"
#include "base/diag.h"
#include "base/net/asio_names.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/link_deadline.h"
#include "core/links/peer/link_requests.h"
#include "core/links/peer/pairing_code.h"
#include "core/links/peer/peer_connect.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_service.h"
#include "core/links/peer/peer_store.h"
#include "core/links/peer/peer_tickets.h"
#include "core/links/peer/relay_road.h"
#include "core/links/peer/source_throttle.h"
#include "core/links/peer/endpoints.h"
#include "wumbra/pipe/direct_connect.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;

asio::awaitable<base::Status> reply(wumbra::PeerLink& link, const codec::Value& v) {
  auto line = wumbra::encode_json_line(v);
  if (!line) co_return std::move(line).error();
  co_return co_await link->write_all(
      std::span(reinterpret_cast<const std::uint8_t*>(line->data()), line->size()));
}

codec::Value ok_reply() {
  codec::Value v = codec::Value::object();
  v.set("ok", codec::Value(true));
  return v;
}

codec::Value error_reply(std::string text) {
  codec::Value v = codec::Value::object();
  v.set("error", codec::Value(std::move(text)));
  return v;
}

// A device whose key is among the confirmed devices, byte for byte.
std::optional<Peer> confirmed_device(const std::string& public_key) {
  for (auto& p : peer_store().snapshot().peers)
    if (!p.pending && p.public_key == public_key) return std::move(p);
  return std::nullopt;
}

// A device this one asked to pair with, reaching it as a paired device:
// its user accepted (the handshake proved the very key this one asked
// with), so it is confirmed now rather than at this one's next check.
std::optional<Peer> accepting_device(const std::string& public_key) {
  for (auto& p : peer_store().snapshot().peers) {
    if (!p.pending || p.public_key != public_key) continue;
    peer_store().mark_confirmed(public_key);
    base::diag("pairing confirmed", {{"device", p.name}});
    relay_restart_hosting_if_signed_in();
    p.pending = false;
    return std::move(p);
  }
  return std::nullopt;
}

// `tried_code` is set to the secret in force when the handshake asks for
// the pairing key, that is when a source tries an authorization code; a TCP
// source with too many wrong codes of late is answered as if no code were
// in force.
wumbra::ResponderKeys responder_keys(const PeerOrigin& origin,
                                     std::shared_ptr<std::optional<std::string>> tried_code) {
  wumbra::ResponderKeys keys;
  keys.relay_origin = origin.relay;
  keys.ticket_check = [](std::span<const std::uint8_t> ticket) { return peer_ticket_check(ticket); };
  keys.identity = local_key_pair();
  keys.pairing_key = [origin, tried_code]() -> std::optional<wumbra::Key32> {
    if (!origin.relay && !peer_pairing_attempts().may_try(origin.address)) return std::nullopt;
    auto secret = peer_store().pairing_secret();
    if (!secret) return std::nullopt;
    *tried_code = *secret;
    return peer_pairing_key(*secret);
  };
  return keys;
}

// A connection that has not shown itself to be a paired device, a ticket
// holder or a pairing request with the right code gets small link buffers:
// enough for its request line and the one reply it may get.
constexpr std::size_t kUntrustedPipe = 4096;

// The other side going away is not worth a line; other failures are
// logged at most once a minute for each source.
void log_peer_failure(const base::Status& st, const std::string& origin,
                      const std::optional<asio::ip::address>& source) {
  if (st) return;
  const std::string text = st.error().full();
  if (text.find("early eof") != std::string::npos || text.find("closed") != std::string::npos ||
      text.find(wumbra::kEndOfStream) != std::string::npos)
    return;
  if (source && !peer_failure_log().allow(*source)) return;
  base::diag(fmt::format("paired connection from {}: {}", origin, text));
}

}  // namespace

base::Status add_pair_request(const std::string& public_key, const codec::Value& pair) {
  auto request = read_pair_request(public_key, pair);
  if (!request) return std::move(request).error();
  const std::string name = request->name;
  if (!peer_store().push_pending_request(std::move(*request))) {
    base::diag("pairing refused: too many pending requests", {{"device", name}});
    return base::Error(
        i18n_translate_owned("too many pending requests; try again in a few minutes"));
  }
  base::diag("pairing requested", {{"device", name}});
  return base::Status{};
}

asio::awaitable<base::Status> serve_peer_request(std::shared_ptr<wumbra::ByteStream> stream,
                                                 PeerOrigin origin,
                                                 std::function<void()> authenticated,
                                                 RequestLimits limits) {
  auto ex = co_await asio::this_coro::executor;

  std::optional<wumbra::PeerHandshake> hs;
  auto tried_code = std::make_shared<std::optional<std::string>>();
  {
    LinkDeadline deadline(ex, limits.handshake, [stream] { stream->close(); });
    // Named, not a temporary of the awaited call (g++ 12 destroys those twice).
    wumbra::ResponderKeys keys = responder_keys(origin, tried_code);
    auto accepted = co_await wumbra::accept_peer_handshake(*stream, origin.address, std::move(keys));
    if (deadline.expired()) co_return base::Error(wumbra::kHandshakeTimedOut);
    if (!accepted) co_return std::move(accepted).error();
    hs = std::move(*accepted);
  }
  std::optional<std::string> remote_key;
  if (hs->peer_key) remote_key = format_peer_public_key(*hs->peer_key);
  const std::uint8_t greeting = hs->greeting;
  // A paired link's key is looked up before the link gets its buffers: an
  // unknown key gets small ones and stays unauthenticated, so the listener
  // cuts it at its deadline.
  std::optional<Peer> device;
  if (greeting == wumbra::kGreetingPaired && remote_key) {
    device = confirmed_device(*remote_key);
    if (!device) device = accepting_device(*remote_key);
  }
  const bool trusted = device || greeting == wumbra::kGreetingTicket;
  if (trusted && authenticated) authenticated();
  wumbra::PumpLimits pump;
  if (!trusted) pump.pipe_capacity = kUntrustedPipe;
  wumbra::PeerLink link = wumbra::peer_link_start(stream, std::move(hs->transport), pump);

  std::optional<std::string> line;
  {
    LinkDeadline deadline(ex, limits.request, [link] { link->close(); });
    auto read = co_await wumbra::peer_read_line(*link);
    // The pre-shared key of a pairing greeting is proven only by the first
    // message that decrypts: a wrong code ends the link here.
    if (greeting == wumbra::kGreetingPairing && !origin.relay) {
      if (read && *read) {
        peer_pairing_attempts().succeeded(origin.address);
        if (authenticated) authenticated();
      } else if (peer_pairing_attempts().failed(origin.address)) {
        base::diag(fmt::format("wrong authorization codes from {}; refusing its pairing requests for a minute",
                               origin.address.to_string()));
      }
    }
    if (deadline.expired()) co_return base::Error("no request");
    if (!read) co_return std::move(read).error();
    if (!*read) co_return base::Error("closed before the request");
    line = std::move(**read);
  }
  auto request = codec::parse(*line);
  if (!request) {
    link->close();
    co_return std::move(request).error();
  }

  if (greeting == wumbra::kGreetingTicket)
    co_return co_await serve_peer_connection(link, std::move(*request), LinkFrom::account);
  if (greeting == wumbra::kGreetingInvite || greeting == wumbra::kGreetingTicketRequest) {
    codec::Value answer;
    if (greeting == wumbra::kGreetingInvite) {
      answer = ok_reply();
      answer.set("invite", codec::Value(peer_new_authorization_code()));
    } else {
      answer = peer_ticket_issue();
    }
    auto st = co_await reply(link, answer);
    link->shutdown_write();
    co_return st;
  }
  if (greeting == wumbra::kGreetingPairing) {
    if (!remote_key) co_return base::Error("no key");
    const codec::Value* pair = request->is_object() ? request->find("pair") : nullptr;
    codec::Value pair_value;
    if (pair) pair_value = *pair;
    // One code lets one device ask: whoever used it first holds it, so a
    // code seen by someone else cannot fill the list of requests.
    base::Status added = base::Error(i18n_translate_owned(
        "this authorization code was already used by another device; make a new one with mirvane invite"));
    if (*tried_code && peer_store().claim_authorization_secret(**tried_code, *remote_key))
      added = add_pair_request(*remote_key, pair_value);
    else
      base::diag("pairing refused: the authorization code was used already");
    codec::Value answer = ok_reply();
    if (!added) answer = error_reply(added.error().full());
    auto st = co_await reply(link, answer);
    link->shutdown_write();
    co_return st;
  }
  if (!remote_key) co_return base::Error("no key");
  if (!device) {
    auto st = co_await reply(link, error_reply(kNotPairedReply));
    link->shutdown_write();
    co_return st;
  }
  if (read_link_request(*request).kind == LinkRequestKind::unpair) {
    // The link proved the device's key: it no longer knows this one, so
    // this one forgets it too rather than listing it offline.
    if (peer_store().forget(*remote_key)) base::diag("unpaired by the other device", {{"device", device->name}});
    auto st = co_await reply(link, ok_reply());
    link->shutdown_write();
    co_return st;
  }
  if (const codec::Value* hello = request->is_object() ? request->find("hello") : nullptr;
      hello && hello->is_string()) {
    auto code = parse_authorization_code(hello->as_string());
    if (code && code->public_key == *remote_key) peer_store().refresh_peer(*code);
  }
  co_return co_await serve_peer_connection(link, std::move(*request), LinkFrom::paired);
}

asio::awaitable<void> handle_peer_request(std::shared_ptr<wumbra::TcpStream> stream,
                                          asio::ip::tcp::endpoint remote,
                                          std::function<void()> authenticated,
                                          RequestLimits limits) {
  boost::system::error_code ignored;
  stream->socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  // Once the link runs, its pump owns the connection and closes it.
  auto st = co_await serve_peer_request(std::move(stream), PeerOrigin{remote.address(), false},
                                        std::move(authenticated), limits);
  log_peer_failure(st, fmt::format("{}:{}", remote.address().to_string(), remote.port()), remote.address());
}

asio::awaitable<void> handle_relay_peer_stream(std::shared_ptr<wumbra::ByteStream> stream,
                                               std::string origin) {
  auto st = co_await serve_peer_request(std::move(stream), PeerOrigin{asio::ip::address(), true}, {},
                                        RequestLimits{});
  log_peer_failure(st, origin, std::nullopt);
}

}  // namespace mirvane::core::peer
