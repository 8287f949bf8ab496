/*
 * Runs a WebSocket over a peer link by putting a local socket pair between them. The WebSocket
 * stream owns the far end, while two coroutines copy bytes between the near end and the link, one
 * for each direction. Copying runs on one strand and the WebSocket on another, and the two meet
 * only through the socket pair. WsMessageSocket moves its reads, sends and closes onto the
 * WebSocket's strand before touching the stream, so callers may await them from another executor.
 */
#include "core/links/peer/link_websocket.h"

#include "base/net/asio_names.h"
#include "base/runtime.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <vector>

namespace mirvane::core::peer {
namespace {

using Local = asio::local::stream_protocol::socket;
using Strand = asio::strand<asio::any_io_executor>;

// Carries bytes between the link and the near end of the pair until both
// directions ended, then closes both.
struct Carrier {
  Carrier(Strand s, Local l, wumbra::PeerLink k) : strand(s), local(std::move(l)), link(std::move(k)) {}
  Strand strand;
  Local local;
  wumbra::PeerLink link;
  // One for each copying direction. A plain int is enough because both coroutines run on the
  // carrier's strand.
  int running = 2;

  // A direction that ends normally must not close anything while the other is still copying, so
  // only the second call closes both sides.
  void finish_one() {
    if (--running > 0) return;
    boost::system::error_code ec;
    local.close(ec);
    link->close();
  }
  // Closes both sides at once so that the other direction's pending read or write ends too. It
  // leaves the count alone: the caller still goes on to finish_one().
  void fail() {
    boost::system::error_code ec;
    local.close(ec);
    link->close();
  }
};

asio::awaitable<void> link_to_local(std::shared_ptr<Carrier> c) {
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    auto n = co_await c->link->read_some(buf);
    if (!n) {
      c->fail();
      break;
    }
    // Zero bytes means the link's peer has finished sending. Only the sending half of the local
    // socket is shut down, so the WebSocket reads an end of stream while its own remaining output
    // can still go out.
    if (*n == 0) {
      boost::system::error_code ec;
      c->local.shutdown(asio::socket_base::shutdown_send, ec);
      break;
    }
    // The next read from the link waits until the whole chunk is written, so a slow WebSocket
    // reader holds the link back and at most one 64 KiB buffer is kept here.
    auto [ec, written] = co_await asio::async_write(c->local, asio::buffer(buf.data(), *n),
                                                     asio::as_tuple(asio::use_awaitable));
    (void)written;
    if (ec) {
      c->fail();
      break;
    }
  }
  c->finish_one();
}

asio::awaitable<void> local_to_link(std::shared_ptr<Carrier> c) {
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    auto [ec, n] =
        co_await c->local.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    // The mirror of the zero-byte read above: the end of the WebSocket's output becomes a
    // half-close of the link, and the other direction keeps running.
    if (ec == asio::error::eof) {
      c->link->shutdown_write();
      break;
    }
    if (ec) {
      c->fail();
      break;
    }
    auto st = co_await c->link->write_all(std::span<const std::uint8_t>(buf.data(), n));
    if (!st) {
      c->fail();
      break;
    }
  }
  c->finish_one();
}

using Ws = websocket::stream<beast::tcp_stream>;

// A control frame carries at most 125 bytes.
websocket::ping_data ping_payload(const std::string& payload) {
  websocket::ping_data p;
  p.assign(payload.data(), std::min<std::size_t>(payload.size(), p.max_size()));
  return p;
}

// One send on the connection's strand.
asio::awaitable<base::Status> send_on(ServiceLink& link, wumbra::WsMessage m) {
  boost::system::error_code ec;
  switch (m.kind) {
    case wumbra::WsKind::text:
    case wumbra::WsKind::binary: {
      // Sets the type of the message about to be written, so it has to come before the write.
      link.ws.text(m.kind == wumbra::WsKind::text);
      auto [wec, n] = co_await link.ws.async_write(asio::buffer(m.payload),
                                                    asio::as_tuple(asio::use_awaitable));
      (void)n;
      ec = wec;
      break;
    }
    case wumbra::WsKind::ping: {
      auto [pec] = co_await link.ws.async_ping(ping_payload(m.payload),
                                                asio::as_tuple(asio::use_awaitable));
      ec = pec;
      break;
    }
    case wumbra::WsKind::pong: {
      auto [pec] = co_await link.ws.async_pong(ping_payload(m.payload),
                                                asio::as_tuple(asio::use_awaitable));
      ec = pec;
      break;
    }
    case wumbra::WsKind::close: {
      // The close frame goes out without a code, and the message's payload is not sent.
      auto [cec] = co_await link.ws.async_close(websocket::close_code::none,
                                                 asio::as_tuple(asio::use_awaitable));
      ec = cec;
      break;
    }
  }
  if (ec) co_return base::Error(ec.message());
  co_return base::Status{};
}

}  // namespace

// The returned stream has had no WebSocket handshake; the caller has to complete one before
// messages can pass.
base::Result<ServiceLink> link_websocket(wumbra::PeerLink link) {
  auto ex = asio::make_strand(base::agent_runtime().executor());
  Local near(ex), far(ex);
  boost::system::error_code ec;
  asio::local::connect_pair(near, far, ec);
  if (ec) return base::Error(ec.message()).context("make a local socket pair");
  // The WebSocket's transport is a TCP stream type; the far end of the pair
  // behaves as one for reading, writing and shutting down.
  tcp::socket socket(ex);
  // release() gives up the descriptor without closing it, so the TCP socket becomes its owner.
  // tcp::v4() only tells Asio how to label the handle; underneath it is still a local socket.
  socket.assign(tcp::v4(), far.release(), ec);
  if (ec) return base::Error(ec.message()).context("make a local socket pair");
  auto carrier = std::make_shared<Carrier>(asio::make_strand(base::agent_runtime().executor()),
                                           std::move(near), std::move(link));
  // Each coroutine holds a shared pointer to the carrier, which therefore lives until both
  // directions have returned, even though nothing waits for them.
  asio::co_spawn(carrier->strand, link_to_local(carrier), asio::detached);
  asio::co_spawn(carrier->strand, local_to_link(carrier), asio::detached);
  return ServiceLink{ex, Ws(beast::tcp_stream(std::move(socket)))};
}

asio::awaitable<base::Result<std::optional<wumbra::WsMessage>>> WsMessageSocket::receive() {
  // What one read gave: the error, or the message.
  using Read = std::pair<boost::system::error_code, wumbra::WsMessage>;
  // The read runs on the connection's strand and its result is carried back to the caller's
  // executor. The lambda captures this, so the object must stay alive until the await finishes.
  auto [ec, m] = co_await asio::co_spawn(
      link_.ex,
      [this]() -> asio::awaitable<Read> {
        beast::flat_buffer buf;
        auto [rec, n] = co_await link_.ws.async_read(buf, asio::as_tuple(asio::use_awaitable));
        (void)n;
        Read out{rec, {}};
        if (rec) co_return out;
        out.second.kind = link_.ws.got_text() ? wumbra::WsKind::text : wumbra::WsKind::binary;
        out.second.payload = beast::buffers_to_string(buf.data());
        co_return out;
      },
      asio::use_awaitable);
  // A closing handshake is reported as a close message, while a stream that ends without one, or a
  // cancelled read, gives an empty optional. Other failures are returned as errors.
  if (ec == websocket::error::closed)
    co_return std::optional<wumbra::WsMessage>(wumbra::WsMessage{wumbra::WsKind::close, {}});
  if (ec == asio::error::eof || ec == asio::error::operation_aborted)
    co_return std::optional<wumbra::WsMessage>();
  if (ec) co_return base::Error(ec.message());
  co_return std::optional<wumbra::WsMessage>(std::move(m));
}

asio::awaitable<base::Status> WsMessageSocket::send(wumbra::WsMessage m) {
  // The message travels as the task's argument: a lambda capture holding
  // it would be destroyed twice by this compiler's coroutine code.
  auto task = send_on(link_, std::move(m));
  co_return co_await asio::co_spawn(link_.ex, std::move(task), asio::use_awaitable);
}

void WsMessageSocket::close() {
  // Closes the transport without a closing handshake, which ends pending reads and writes. The
  // posted task holds a shared pointer because the caller may drop the socket before it runs.
  asio::post(link_.ex, [self = shared_from_this()] { beast::get_lowest_layer(self->link_.ws).close(); });
}

void WsMessageSocket::on_control_frame(std::function<void()> hook) {
  // Beast calls this while a read is processing incoming frames, so pings and pongs are noticed
  // only while a receive() is in progress. Close frames are left out because receive() reports
  // them itself.
  link_.ws.control_callback([hook = std::move(hook)](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::close) hook();
  });
}

asio::awaitable<void> WsMessageSocket::close_within(std::chrono::steady_clock::duration limit) {
  co_await asio::co_spawn(
      link_.ex,
      [this, limit]() -> asio::awaitable<void> {
        auto& lowest = beast::get_lowest_layer(link_.ws);
        // The limit has to be set before the closing handshake starts, since that handshake waits
        // for the other side's close frame and could otherwise wait on a silent peer.
        lowest.expires_after(limit);
        if (link_.ws.is_open())
          (void)co_await link_.ws.async_close(websocket::close_code::none,
                                              asio::as_tuple(asio::use_awaitable));
        // Runs whether the handshake succeeded, failed, timed out or was skipped, which is why its
        // result is ignored above.
        lowest.close();
      },
      asio::use_awaitable);
}

}  // namespace mirvane::core::peer
