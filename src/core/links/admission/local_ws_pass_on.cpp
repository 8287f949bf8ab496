/*
 * Relays WebSocket messages between an accepted client and a server on the loopback address. The
 * upstream is connected and upgraded while the client still waits for its HTTP answer, so a
 * failure there can become a 502. After that both streams move into one shared pair, and two
 * coroutines on the same strand each copy one direction. Whichever stops first closes both
 * sockets, which makes the other's pending operation fail and end too.
 */
#include "core/links/admission/local_ws_pass_on.h"

#include "base/net/asio_names.h"
#include "core/links/admission/listener_admission.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <utility>

namespace mirvane::core {
namespace {

using PassedSocket = websocket::stream<beast::tcp_stream>;
// The client's side first, the upstream's second.
using PassedPair = std::pair<PassedSocket, PassedSocket>;

constexpr auto kHandshakeLimit = std::chrono::seconds(10);

// One direction; its end closes both connections, which ends the other.
// Each direction holds the pair itself: the detached one may outlive the
// route's own task.
asio::awaitable<void> pass_one_way(std::shared_ptr<PassedPair> both, bool downward) {
  auto& from = downward ? both->second : both->first;
  auto& to = downward ? both->first : both->second;
  beast::flat_buffer buf;
  for (;;) {
    // Reads append to the buffer, so without this each message would carry the earlier ones in
    // front.
    buf.clear();
    auto [rec, rn] = co_await from.async_read(buf, asio::as_tuple(asio::use_awaitable));
    // An orderly close by the peer arrives here as an error too, so this is also the normal way
    // out.
    if (rec) break;
    // The buffer holds only bytes; the text or binary kind has to be copied over before the write.
    to.text(from.got_text());
    auto [wec, wn] = co_await to.async_write(buf.data(), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
  }
  // The second direction to end closes sockets that are already closed; that error means nothing.
  beast::error_code ignored;
  beast::get_lowest_layer(both->first).socket().close(ignored);
  beast::get_lowest_layer(both->second).socket().close(ignored);
}

}  // namespace

asio::awaitable<void> pass_on_to_local_ws(beast::tcp_stream stream, http::request<http::string_body> req,
                                          LocalWsUpstream how) {
  // Both connections live on the accepted connection's strand.
  auto ex = stream.get_executor();
  PassedSocket upstream(ex);
  auto& up = beast::get_lowest_layer(upstream);
  // One 10 s deadline shared by the connect and the upgrade, not 10 s for each.
  up.expires_after(kHandshakeLimit);
  auto [cec] = co_await up.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), how.port),
                                         asio::as_tuple(asio::use_awaitable));
  if (!cec) {
    // Named, not temporaries of the awaited call (g++ 12 destroys those
    // twice).
    const std::string host = fmt::format("127.0.0.1:{}", how.port);
    auto [hec] = co_await upstream.async_handshake(host, how.target, asio::as_tuple(asio::use_awaitable));
    cec = hec;
  }
  if (cec) {
    co_await refuse_request(stream, http::status::bad_gateway, {}, std::chrono::seconds(5));
    co_return;
  }
  // Left in place, the handshake deadline would cut off the running connection.
  up.expires_never();
  PassedSocket down(std::move(stream));
  if (!how.answer_header.empty()) {
    // Set before the accept, since the accept is what sends the answer this header goes into.
    down.set_option(websocket::stream_base::decorator(
        [name = how.answer_header, value = how.answer_value](websocket::response_type& res) { res.set(name, value); }));
  }
  beast::get_lowest_layer(down).expires_after(kHandshakeLimit);
  // The upgrade request was already read by the caller, so it is passed in rather than read again.
  auto [aec] = co_await down.async_accept(req, asio::as_tuple(asio::use_awaitable));
  if (aec) co_return;
  beast::get_lowest_layer(down).expires_never();
  down.read_message_max(how.client_message_max);
  upstream.read_message_max(how.upstream_message_max);
  auto both = std::make_shared<PassedPair>(std::move(down), std::move(upstream));
  // The pair needs no lock: both coroutines run on `ex`, and each stream has one reader and one
  // writer, the downward task reading the upstream and writing the client, the other the reverse.
  asio::co_spawn(ex, pass_one_way(both, true), asio::detached);
  co_await pass_one_way(both, false);
}

}  // namespace mirvane::core
