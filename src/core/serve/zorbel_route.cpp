#include "core/serve/zorbel_route.h"

#include "base/oneshot.h"
#include "base/runtime.h"
#include "core/serve/daemon_slot.h"
#include "core/serve/listener_admission.h"
#include "core/serve/sync_listener.h"
#include "core/zorbel_bridge/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <memory>
#include <utility>

namespace mirvane::core {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using RouteSocket = websocket::stream<beast::tcp_stream>;

constexpr auto kUpstreamLimit = std::chrono::seconds(10);

// The daemon's endpoint, found (or the daemon started) on the blocking
// pool: a start may wait for the agent homes.
asio::awaitable<base::Result<DaemonEndpoint>> daemon_endpoint() {
  auto [tx, rx] = base::make_oneshot<base::Result<DaemonEndpoint>>();
  base::agent_runtime().spawn_blocking([tx = std::move(tx)]() mutable { tx.send(service_daemon_start()); });
  auto got = co_await rx.async_receive(asio::use_awaitable);
  if (!got) co_return base::Error("the agent service did not start");
  co_return std::move(*got);
}

// The relay's side first, the daemon's second.
using RoutePair = std::pair<RouteSocket, RouteSocket>;

// One direction; its end closes both connections, which ends the other.
// Each direction holds the pair: the one that ends last frees it.
asio::awaitable<void> pump(std::shared_ptr<RoutePair> both, bool downward) {
  auto& from = downward ? both->second : both->first;
  auto& to = downward ? both->first : both->second;
  beast::flat_buffer buf;
  for (;;) {
    buf.clear();
    auto [rec, rn] = co_await from.async_read(buf, asio::as_tuple(asio::use_awaitable));
    if (rec) break;
    to.text(from.got_text());
    auto [wec, wn] = co_await to.async_write(buf.data(), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
  }
  beast::error_code ignored;
  beast::get_lowest_layer(both->first).socket().close(ignored);
  beast::get_lowest_layer(both->second).socket().close(ignored);
}

}  // namespace

bool is_zorbel_route(std::string_view target) { return target.substr(0, target.find('?')) == "/zorbel"; }

asio::awaitable<void> zorbel_sync_route(beast::tcp_stream stream, http::request<http::string_body> req) {
  if (!websocket::is_upgrade(req)) {
    co_await refuse_request(stream, http::status::upgrade_required, {}, std::chrono::seconds(5));
    co_return;
  }
  auto endpoint = co_await daemon_endpoint();
  if (!endpoint.ok()) {
    co_await refuse_request(stream, http::status::service_unavailable, {}, std::chrono::seconds(5));
    co_return;
  }
  // Both connections live on the accepted connection's strand.
  auto ex = stream.get_executor();
  RouteSocket upstream(ex);
  auto& up = beast::get_lowest_layer(upstream);
  up.expires_after(kUpstreamLimit);
  auto [cec] = co_await up.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), endpoint->port),
                                         asio::as_tuple(asio::use_awaitable));
  if (!cec) {
    // Named, not temporaries of the awaited call (g++ 12 destroys those
    // twice).
    const std::string host = fmt::format("127.0.0.1:{}", endpoint->port);
    const std::string target = "/ws?token=" + endpoint->token;
    auto [hec] = co_await upstream.async_handshake(host, target, asio::as_tuple(asio::use_awaitable));
    cec = hec;
  }
  if (cec) {
    co_await refuse_request(stream, http::status::bad_gateway, {}, std::chrono::seconds(5));
    co_return;
  }
  up.expires_never();
  RouteSocket down(std::move(stream));
  beast::get_lowest_layer(down).expires_after(kUpstreamLimit);
  auto [aec] = co_await down.async_accept(req, asio::as_tuple(asio::use_awaitable));
  if (aec) co_return;
  beast::get_lowest_layer(down).expires_never();
  // Requests are bounded as the listener's own; replies (a usage snapshot,
  // a whole file in Base64) as every other link to the agent service.
  down.read_message_max(kSyncMaxMessage);
  upstream.read_message_max(kServiceReplyMaxBytes);
  auto both = std::make_shared<RoutePair>(std::move(down), std::move(upstream));
  asio::co_spawn(ex, pump(both, true), asio::detached);
  co_await pump(both, false);
}

}  // namespace mirvane::core
