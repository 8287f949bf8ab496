#include "zorbel/daemon/connection.h"

#include "base/codec/codec.h"
#include "zorbel/base_names.h"
#include "zorbel/daemon/dispatch.h"
#include "zorbel/daemon/event_forwarder.h"
#include "zorbel/daemon/neighbours.h"
#include "zorbel/daemon/outgoing_queue.h"
#include "zorbel/calls/params.h"
#include "zorbel/daemon/request_runner.h"
#include "zorbel/protocol/wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <atomic>
#include <fmt/format.h>
#include <exception>

namespace zorbel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using mirvane::base::codec::Value;
using DoneChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

struct Conn {
  explicit Conn(WsStream s) : ws(std::move(s)) {}
  WsStream ws;
  std::shared_ptr<OutgoingQueue> queue;
  std::shared_ptr<ConnSubscriptions> subs = std::make_shared<ConnSubscriptions>();
  std::shared_ptr<std::atomic<std::size_t>> in_flight =
      std::make_shared<std::atomic<std::size_t>>(0);
  // The writer has a frame on the wire.
  std::atomic<bool> writing{false};
};

std::string response_text(std::string id, Result<Value> r) {
  return wire_response_text(std::move(id), std::move(r));
}

// subscribe (on) and unsubscribe (off), answered on the read loop.
Result<Value> handle_subscription(DaemonState& state, ConnSubscriptions& subs, bool on,
                                  const Value& params) {
  if (const Value* all = param_get(params, "all"); all && all->is_bool() && all->as_bool()) {
    std::lock_guard lock(subs.mu);
    subs.all = on;
    Value v = Value::object();
    v.set("all", on);
    return v;
  }
  const Value* ref = param_get(params, "session_id");
  if (ref == nullptr || !ref->is_string()) return Error("session_id required");
  auto id = daemon_session_resolve_id(state, ref->as_string());
  if (!id) return Error("no session `" + ref->as_string() + "`");
  {
    std::lock_guard lock(subs.mu);
    if (on) subs.sessions.insert(*id);
    else subs.sessions.erase(*id);
  }
  Value v = Value::object();
  v.set("session_id", *id);
  return v;
}

asio::awaitable<void> daemon_ws_writer(std::shared_ptr<Conn> conn,
                                       std::shared_ptr<DoneChannel> done, std::size_t limit_mib) {
  auto& q = *conn->queue;
  for (;;) {
    std::string text;
    auto next = co_await q.next(text);
    if (next == OutgoingQueue::Next::done) break;
    if (next == OutgoingQueue::Next::overflow) {
      websocket::close_reason reason(
          websocket::close_code::policy_error,
          fmt::format("the client reads too slowly: more than {} MiB of replies and events "
                      "are waiting",
                      limit_mib));
      co_await conn->ws.async_close(reason, asio::as_tuple(asio::use_awaitable));
      break;
    }
    conn->writing = true;
    auto [ec, n] =
        co_await conn->ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    conn->writing = false;
    if (ec) break;
  }
  q.close_consumer();
  done->close();
}

// The server is stopping: requests already running may still finish and
// their replies are sent (the reply to daemon.shutdown among them); then,
// or after two seconds at most, the connection is closed.
asio::awaitable<void> daemon_ws_stop(std::weak_ptr<Conn> weak) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    {
      auto c = weak.lock();
      if (!c) co_return;
      const bool settled =
          c->in_flight->load() == 0 && c->queue->queued_bytes() == 0 && !c->writing.load();
      if (settled || std::chrono::steady_clock::now() >= deadline) {
        boost::system::error_code ec;
        beast::get_lowest_layer(c->ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both,
                                                         ec);
        beast::get_lowest_layer(c->ws).cancel();
        co_return;
      }
    }
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace

asio::awaitable<void> daemon_ws_connection(WsStream ws, std::shared_ptr<DaemonState> state,
                                           std::function<void(std::function<void()>)> on_open,
                                           RequestOrigin origin) {
  auto conn = std::make_shared<Conn>(std::move(ws));
  auto ex = conn->ws.get_executor();
  conn->ws.text(true);
  conn->queue = std::make_shared<OutgoingQueue>(state->executor, state->max_queued_bytes.load());

  if (on_open) {
    std::weak_ptr<Conn> weak = conn;
    on_open([weak, ex] { asio::co_spawn(ex, daemon_ws_stop(weak), asio::detached); });
  }

  auto writer_done = std::make_shared<DoneChannel>(ex, 1);
  asio::co_spawn(ex, daemon_ws_writer(conn, writer_done, state->max_queued_bytes.load() >> 20),
                 asio::detached);

  auto forwarder = start_event_forwarder(*state, conn->subs, conn->queue);

  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    auto [ec, n] = co_await conn->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    if (!conn->ws.got_text()) continue;
    auto msg = wire_msg_from_json(beast::buffers_to_string(buffer.data()));
    if (!msg.ok()) continue;
    auto* req = std::get_if<WireMsg::Request>(&msg->msg);
    if (req == nullptr) continue;

    if (req->method == "subscribe" || req->method == "unsubscribe") {
      conn->queue->push(response_text(
          req->id, handle_subscription(*state, *conn->subs, req->method == "subscribe",
                                       req->params)));
      continue;
    }
    if (req->method == "session.prompt") {
      const Value* ref = param_get(req->params, "session_id");
      if (ref != nullptr && ref->is_string()) {
        if (auto id = daemon_session_resolve_id(*state, ref->as_string())) {
          std::lock_guard lock(conn->subs->mu);
          conn->subs->sessions.insert(*id);
        }
      }
    }
    if (std::size_t limit = state->max_in_flight.load(); conn->in_flight->load() >= limit) {
      conn->queue->push(response_text(
          req->id, Error(fmt::format("too many requests in flight on this connection (at most "
                                     "{}); wait for replies before sending more",
                                     limit))));
      continue;
    }
    conn->in_flight->fetch_add(1);
    auto* body = req;
    asio::co_spawn(state->executor,
                   wire_request_task(state, origin, std::move(body->id),
                                     std::move(body->method), std::move(body->params),
                                     conn->queue->producer(), conn->in_flight, {}),
                   asio::detached);
  }

  // Teardown: the forwarder stops at once; the writer finishes once every
  // running request has queued its reply (or at its first failed send).
  forwarder.stop();
  conn->queue->close_producers();
  co_await writer_done->async_receive(asio::as_tuple(asio::use_awaitable));
}

}  // namespace zorbel
