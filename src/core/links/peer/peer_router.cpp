#include "core/links/peer/peer_router.h"

#include "base/net/asio_names.h"
#include "core/links/peer/abandon_after.h"
#include "core/links/peer/endpoints.h"
#include "core/links/peer/link_websocket.h"
#include "core/links/peer/peer_connect.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store.h"
#include "core/links/peer/peer_tickets.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

constexpr auto kStreamHandshakeLimit = std::chrono::seconds(30);

}  // namespace

namespace {

// The WebSocket opening "ws://<host>/<service>" over the link.
asio::awaitable<base::Result<ServiceLink>> websocket_over(wumbra::PeerLink link, std::string host,
                                                          std::string service) {
  auto ws = link_websocket(link);
  if (!ws) {
    link->close();
    co_return std::move(ws).error().context("open the stream");
  }
  auto& lowest = beast::get_lowest_layer(ws->ws);
  const std::string target = "/" + service;
  auto [hec] = co_await asio::co_spawn(
      ws->ex,
      [&]() -> asio::awaitable<std::tuple<boost::system::error_code>> {
        lowest.expires_after(kStreamHandshakeLimit);
        auto r = co_await ws->ws.async_handshake(host, target, asio::as_tuple(asio::use_awaitable));
        lowest.expires_never();
        co_return r;
      },
      asio::use_awaitable);
  if (hec) {
    lowest.close();
    co_return base::Error(hec.message()).context("open the stream");
  }
  co_return std::move(*ws);
}

DirectStatus direct_success(std::chrono::steady_clock::duration elapsed, std::optional<Endpoint> endpoint) {
  DirectStatus s;
  s.rtt_ms = direct_rtt_ms(elapsed);
  s.endpoint = std::move(endpoint);
  s.share = true;
  s.measured_at = Clock::now();
  return s;
}

}  // namespace

asio::awaitable<base::Result<ServiceLink>> open_paired_device_service(Peer peer, std::string service) {
  auto conn = co_await peer_connect(peer, true);
  if (!conn) co_return std::move(conn).error();
  const auto t0 = Clock::now();
  codec::Value request = codec::Value::object();
  request.set("service", codec::Value(service));
  request.set("hello", codec::Value(peer_local_descriptor()));
  auto reply = co_await peer_request_within(conn->link, std::move(request), kServiceReplyLimit);
  if (!reply) {
    conn->link->close();
    co_return std::move(reply).error();
  }
  if (conn->endpoint)
    peer_store().set_direct_status(peer.public_key, direct_success(Clock::now() - t0, conn->endpoint));
  std::string host = peer_device_id(peer.public_key);
  std::replace(host.begin(), host.end(), ':', '-');
  co_return co_await websocket_over(conn->link, std::move(host), std::move(service));
}

asio::awaitable<base::Result<ServiceLink>> open_direct_service_stream(std::string device, std::string service) {
  PeerStore& store = peer_store();
  auto conn = co_await connect_with_ticket(device);
  // A caller that gave up on this try (its time limit) gets nothing
  // recorded.
  const bool given_up = co_await abandoned();
  if (!conn) {
    if (!given_up) store.set_direct_status(device, direct_status_failed(conn.error()));
    co_return std::move(conn).error();
  }
  const auto t0 = Clock::now();
  codec::Value request = codec::Value::object();
  request.set("service", codec::Value(service));
  auto reply = co_await peer_request_within(conn->link, std::move(request), kServiceReplyLimit);
  if (!reply) {
    conn->link->close();
    co_return std::move(reply).error();
  }
  const bool late = co_await abandoned();
  if (!late) store.set_direct_status(device, direct_success(Clock::now() - t0, conn->endpoint));
  co_return co_await websocket_over(conn->link, device, std::move(service));
}

}  // namespace mirvane::core::peer
