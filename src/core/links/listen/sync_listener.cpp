#include "core/links/listen/sync_listener.h"

#include "base/diag.h"
#include "base/net/refusal_log.h"
#include "base/codec/codec.h"
#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/links/admission/listener_admission.h"
#include "core/links/browser_host/host_service.h"
#include "core/links/control_socket/control_protocol.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/listen/zorbel_route.h"
#include "zorbel/protocol/wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

namespace mirvane::core {

namespace {

struct Listening {
  std::shared_ptr<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  // One token per carrier, in SyncCarrier order.
  std::array<std::string, 3> tokens;
  // Kept across a stop (sync_listener_set_handler).
  std::shared_ptr<const SyncMethodHandler> handler;
};

std::mutex& mu() {
  static auto* m = new std::mutex;
  return *m;
}
Listening& running() {
  static auto* a = new Listening;
  return *a;
}

std::shared_ptr<const SyncMethodHandler> current_handler() {
  std::lock_guard lock(mu());
  return running().handler;
}

// One accepted sync WebSocket: a reader that starts a task per request (at
// most kSyncMaxInFlight at once) and one writer that sends the replies in
// the order they are ready. Everything runs on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(websocket::stream<beast::tcp_stream> ws)
      : ws_(std::move(ws)), bell_(ws_.get_executor()), room_(ws_.get_executor()) {
    bell_.expires_at(asio::steady_timer::time_point::max());
  }

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    asio::co_spawn(ws_.get_executor(), self->writer(), asio::detached);
    beast::flat_buffer buffer;
    while (!closed_) {
      if (in_flight_ >= kSyncMaxInFlight) {
        // Reading pauses until a request ends.
        room_.expires_at(asio::steady_timer::time_point::max());
        co_await room_.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      buffer.clear();
      auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      if (!ws_.got_text()) continue;
      auto msg = zorbel::wire_msg_from_json(beast::buffers_to_string(buffer.data()));
      if (!msg.ok()) continue;
      auto* req = std::get_if<zorbel::WireMsg::Request>(&msg->msg);
      if (!req) continue;
      ++in_flight_;
      asio::co_spawn(ws_.get_executor(), self->answer(std::move(*req)), asio::detached);
    }
    close();
  }

 private:
  void close() {
    if (closed_) return;
    closed_ = true;
    bell_.cancel();
    room_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  asio::awaitable<void> answer(zorbel::WireMsg::Request req) {
    auto self = shared_from_this();
    zorbel::WireMsg::Response resp;
    resp.id = req.id;
    // Every carrier brings another device's requests.
    base::Result<base::codec::Value> result = base::Error("Mirvane is not ready on that device");
    if (auto handler = current_handler())
      result = co_await (*handler)(std::move(req.method), std::move(req.params));
    if (result.ok()) resp.result = std::move(*result);
    else resp.error = result.error().full();
    auto text = zorbel::wire_msg_to_json(zorbel::WireMsg(std::move(resp)));
    if (!text.ok()) {
      zorbel::WireMsg::Response failed;
      failed.id = req.id;
      failed.error = text.error().full();
      text = zorbel::wire_msg_to_json(zorbel::WireMsg(std::move(failed)));
    }
    --in_flight_;
    room_.cancel();
    if (closed_ || !text.ok()) co_return;
    queued_bytes_ += text->size();
    if (queued_bytes_ > kSyncMaxQueuedBytes && !queue_.empty()) {
      // A peer that does not read its replies is not given more memory. A
      // reply alone in the queue is sent whatever its size: a usage
      // snapshot may be larger than the bound.
      close();
      co_return;
    }
    queue_.push_back(std::move(*text));
    bell_.cancel();
  }

  asio::awaitable<void> writer() {
    auto self = shared_from_this();
    while (!closed_) {
      if (queue_.empty()) {
        bell_.expires_at(asio::steady_timer::time_point::max());
        co_await bell_.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      // The bound is on replies waiting behind the one being written, so a
      // large reply on its way does not make the next small one overflow.
      std::string text = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= text.size();
      ws_.text(true);
      auto [ec, n] = co_await ws_.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
      if (ec) close();
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer bell_;
  asio::steady_timer room_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t in_flight_ = 0;
  bool closed_ = false;
};

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<base::net::Ticket> ticket,
                                       std::array<std::string, 3> tokens,
                                       std::shared_ptr<base::net::RefusalLog> refusals) {
  boost::system::error_code no_peer;
  const std::string source = socket.remote_endpoint(no_peer).address().to_string();
  beast::tcp_stream stream(std::move(socket));
  http::request<http::string_body> req;
  if (co_await read_opening_request(stream, req, ticket->limits())) co_return;
  auto carrier = target_carrier(req.target(), tokens);
  if (!carrier || req.find(http::field::origin) != req.end()) {
    // No token of a carrier, or a web page's request: told once per streak.
    refusals->refused(source);
    co_await refuse_request(stream, http::status::forbidden, "");
    co_return;
  }
  if (!ticket->authenticated()) co_return;
  const std::string_view path = target_path(req.target());
  if (is_pty_route(req.target())) {
    co_await pty_sync_route(std::move(stream), std::move(req));
    co_return;
  }
  // The agent daemon is carried for the relay hosting alone: the other
  // carriers reach it on roads of their own.
  if (is_zorbel_route(req.target())) {
    if (*carrier != SyncCarrier::relay) co_await refuse_request(stream, http::status::forbidden, "");
    else co_await zorbel_sync_route(std::move(stream), std::move(req));
    co_return;
  }
  if (path == "/browser") {
    co_await browser_host_upgrade(std::move(stream), std::move(req));
    co_return;
  }
  if (!websocket::is_upgrade(req)) {
    co_await refuse_request(stream, http::status::upgrade_required, "");
    co_return;
  }
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  ws.read_message_max(kSyncMaxMessage);
  auto [aec] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
  if (aec) co_return;
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  auto conn = std::make_shared<Connection>(std::move(ws));
  co_await conn->run();
}

asio::awaitable<void> serve(std::shared_ptr<tcp::acceptor> a, std::array<std::string, 3> tokens) {
  auto refusals = base::net::RefusalLog::make(a->get_executor(), "sync listener: wrong token",
                                              [](std::string_view line) { base::diag(line); });
  base::net::ConnectionHandler handler = [tokens, refusals](tcp::socket s, std::shared_ptr<base::net::Ticket> t) {
    return serve_connection(std::move(s), std::move(t), tokens, refusals);
  };
  co_await loopback_accept_loop(std::move(a), "sync listener", kSyncMaxConnections, std::move(handler));
}

std::string address_of(const Listening& l, SyncCarrier carrier) {
  return fmt::format("ws://127.0.0.1:{}/sync?token={}", l.port,
                     l.tokens[static_cast<std::size_t>(carrier)]);
}

}  // namespace

base::Result<std::string> sync_listener_address(SyncCarrier carrier) {
  std::lock_guard lock(mu());
  if (running().acceptor) return address_of(running(), carrier);
  auto a = std::make_shared<tcp::acceptor>(base::agent_runtime().executor());
  if (auto st = base::net::open_listening(*a, {asio::ip::address_v4::loopback(), 0}); !st)
    return base::make_error("bind 127.0.0.1:0: {}", st.error().full());
  boost::system::error_code ec;
  auto local = a->local_endpoint(ec);
  if (ec) return base::make_error("read the sync listener's address: {}", ec.message());
  Listening l;
  l.handler = running().handler;
  l.acceptor = a;
  l.port = local.port();
  for (auto& t : l.tokens) t = base::uuid_hyphenated(base::uuid_v4());
  asio::co_spawn(a->get_executor(), serve(a, l.tokens), asio::detached);
  running() = std::move(l);
  return address_of(running(), carrier);
}

void sync_listener_set_handler(SyncMethodHandler handler) {
  auto held = std::make_shared<const SyncMethodHandler>(std::move(handler));
  std::lock_guard lock(mu());
  running().handler = std::move(held);
}

void sync_listener_stop() {
  std::shared_ptr<tcp::acceptor> a;
  {
    std::lock_guard lock(mu());
    a = std::move(running().acceptor);
    auto handler = std::move(running().handler);
    running() = Listening{};
    running().handler = std::move(handler);
  }
  if (!a) return;
  asio::post(a->get_executor(), [a] {
    boost::system::error_code ignored;
    a->close(ignored);
  });
}

}  // namespace mirvane::core
