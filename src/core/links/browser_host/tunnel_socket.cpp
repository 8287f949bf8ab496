/*
 * Runs one WebSocket link as two coroutines side by side. The reader decodes binary messages and
 * either passes them on for their stream or starts a task for a new one; the writer sends queued
 * frames and periodic pings. Shutdown works from either side: a failed write or ping closes the
 * socket, which fails the read, and a failed read closes the queue, which ends the writer. The
 * link finishes once both have stopped.
 */
#include "core/links/browser_host/tunnel_socket.h"

#include "base/net/asio_names.h"
#include "core/links/browser_host/host_session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace mirvane::core {

using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<void> link_writer(HostWebSocket& ws, TunnelQueueRef out) {
  asio::steady_timer ping(co_await asio::this_coro::executor);
  auto next = asio::steady_timer::clock_type::now() + kTunnelPingPeriod;
  ping.expires_at(next);
  for (;;) {
    auto r = co_await (out->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                       ping.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (r.index() == 1) {
      beast::websocket::ping_data empty;
      auto [pec] = co_await ws.async_ping(empty, asio::as_tuple(asio::use_awaitable));
      if (pec) break;
      // The deadline moves on from the previous one, not from now, and only after a ping, so
      // sending frames does not push the next ping back.
      next += kTunnelPingPeriod;
      ping.expires_at(next);
      continue;
    }
    auto [ec, frame] = std::move(std::get<0>(r));
    if (ec) break;
    ws.binary(true);
    auto [wec, wn] = co_await ws.async_write(asio::buffer(frame), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
  }
  // The reader stops with the socket.
  boost::system::error_code ignored;
  beast::get_lowest_layer(ws).socket().close(ignored);
}

asio::awaitable<void> link_reader(HostWebSocket& ws, TunnelQueueRef out, StreamMapRef streams, uint16_t serve_port) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    beast::flat_buffer buf;
    auto [ec, n] = co_await ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    if (ws.got_text()) continue;
    const std::string bytes = beast::buffers_to_string(buf.data());
    auto frame = tunnel_frame_decode(bytes);
    if (!frame) continue;
    if (frame->kind != static_cast<uint8_t>(TunnelKind::open)) {
      // The payload views the local bytes string, so delivery is awaited while that string is
      // alive; the next message is not read until it finishes.
      co_await tunnel_deliver_frame(*frame, *out, *streams);
      continue;
    }
    // With port 0 this end accepts no new streams: open frames are dropped without an answer,
    // while other kinds are still delivered.
    if (serve_port == 0) continue;
    auto inbox = std::make_shared<StreamInbox>(ex);
    if (!streams->insert(frame->stream_id, inbox)) {
      tunnel_offer_close(*out, frame->stream_id);
      continue;
    }
    // The inbox was inserted before the task starts and before the next read, so frames following
    // the open can find their stream.
    asio::co_spawn(ex, tunnel_stream_task(inbox, streams, out, frame->stream_id, serve_port), asio::detached);
  }
  streams->clear();
  // The writer stops with the queue; pipes waiting for room fail.
  out->cancel();
  // Cancelling ends only the waits already pending; closing makes later sends fail too.
  out->close();
}

}  // namespace

TunnelQueueRef tunnel_queue_new(const asio::any_io_executor& ex) {
  return std::make_shared<TunnelQueue>(ex, kTunnelQueueSize);
}

asio::awaitable<void> tunnel_link_run(HostWebSocket& ws, TunnelQueueRef outgoing, StreamMapRef streams,
                                      uint16_t serve_port) {
  co_await (link_reader(ws, outgoing, streams, serve_port) && link_writer(ws, outgoing));
}

asio::awaitable<void> tunnel_socket_serve(HostWebSocket& ws, uint16_t port) {
  auto out = tunnel_queue_new(co_await asio::this_coro::executor);
  auto streams = std::make_shared<StreamMap>();
  co_await tunnel_link_run(ws, out, streams, port);
}

}  // namespace mirvane::core
