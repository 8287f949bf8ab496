#include "core/links/remote/relay_service_link.h"

#include "base/net/asio_names.h"
#include "base/runtime.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace mirvane::core::remote {
namespace {

using Ws = websocket::stream<beast::tcp_stream>;

constexpr auto kOpeningLimit = std::chrono::seconds(30);
constexpr auto kRelaySendLimit = std::chrono::seconds(30);
constexpr auto kRelayCloseLimit = std::chrono::seconds(2);

// The far side: the in-process endpoint joined with the relay stream.
struct Joint {
  Joint(Ws w, std::shared_ptr<wumbra::RelayWebSocket> r) : ws(std::move(w)), relay(std::move(r)) {}
  Ws ws;
  std::shared_ptr<wumbra::RelayWebSocket> relay;

  void end() {
    relay->close();
    boost::system::error_code ec;
    beast::get_lowest_layer(ws).socket().close(ec);
  }
};

asio::awaitable<void> relay_to_local(std::shared_ptr<Joint> j) {
  for (;;) {
    auto m = co_await j->relay->receive();
    if (!m || !*m || (*m)->kind == wumbra::RelayMessageKind::close) break;
    j->ws.text((*m)->kind == wumbra::RelayMessageKind::text);
    auto [ec, n] = co_await j->ws.async_write(asio::buffer((*m)->payload), asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) break;
  }
  auto& lowest = beast::get_lowest_layer(j->ws);
  lowest.expires_after(kRelayCloseLimit);
  (void)co_await j->ws.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
  j->end();
}

asio::awaitable<void> local_to_relay(std::shared_ptr<Joint> j) {
  for (;;) {
    beast::flat_buffer buf;
    auto [ec, n] = co_await j->ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) break;
    const auto kind = j->ws.got_text() ? wumbra::RelayMessageKind::text : wumbra::RelayMessageKind::binary;
    auto sent = co_await j->relay->send_within(kind, beast::buffers_to_string(buf.data()), kRelaySendLimit);
    if (!sent) break;
  }
  (void)co_await j->relay->send_close_within(kRelayCloseLimit);
  j->end();
}

asio::awaitable<void> run_joint(std::shared_ptr<Joint> j) {
  auto& lowest = beast::get_lowest_layer(j->ws);
  lowest.expires_after(kOpeningLimit);
  auto [aec] = co_await j->ws.async_accept(asio::as_tuple(asio::use_awaitable));
  lowest.expires_never();
  if (aec) {
    j->end();
    co_return;
  }
  // Either direction ending ends both connections, and so the other.
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, relay_to_local(j), asio::detached);
  asio::co_spawn(ex, local_to_relay(j), asio::detached);
}

base::Result<tcp::socket> as_tcp(asio::local::stream_protocol::socket s, const asio::any_io_executor& ex) {
  // The WebSocket's transport is a TCP stream type; an end of the pair
  // behaves as one for reading, writing and shutting down.
  tcp::socket out(ex);
  boost::system::error_code ec;
  out.assign(tcp::v4(), s.release(), ec);
  if (ec) return base::Error(ec.message()).context("make a local socket pair");
  return out;
}

}  // namespace

asio::awaitable<base::Result<ServiceLink>> relay_service_link(std::shared_ptr<wumbra::RelayWebSocket> stream,
                                                             std::string device, std::string service) {
  auto ex = asio::make_strand(base::agent_runtime().executor());
  auto far_ex = asio::make_strand(base::agent_runtime().executor());
  asio::local::stream_protocol::socket near(ex), far(far_ex);
  boost::system::error_code ec;
  asio::local::connect_pair(near, far, ec);
  if (ec) {
    stream->close();
    co_return base::Error(ec.message()).context("make a local socket pair");
  }
  auto near_tcp = as_tcp(std::move(near), ex);
  auto far_tcp = as_tcp(std::move(far), far_ex);
  if (!near_tcp || !far_tcp) {
    stream->close();
    co_return base::Error("cannot make a local socket pair").context("open the stream");
  }
  auto joint = std::make_shared<Joint>(Ws(beast::tcp_stream(std::move(*far_tcp))), std::move(stream));
  asio::co_spawn(far_ex, run_joint(joint), asio::detached);

  ServiceLink link{ex, Ws(beast::tcp_stream(std::move(*near_tcp)))};
  auto& lowest = beast::get_lowest_layer(link.ws);
  const std::string target = "/" + service;
  auto [hec] = co_await asio::co_spawn(
      ex,
      [&]() -> asio::awaitable<std::tuple<boost::system::error_code>> {
        lowest.expires_after(kOpeningLimit);
        auto r = co_await link.ws.async_handshake(device, target, asio::as_tuple(asio::use_awaitable));
        lowest.expires_never();
        co_return r;
      },
      asio::use_awaitable);
  if (hec) {
    lowest.close();
    co_return base::Error(hec.message()).context("open the stream");
  }
  co_return std::move(link);
}

}  // namespace mirvane::core::remote
