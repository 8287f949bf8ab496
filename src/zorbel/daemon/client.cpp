#include "zorbel/daemon/client.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "base/runtime.h"
#include "base/web_url.h"
#include "zorbel/base_names.h"
#include "zorbel/calls/home_files.h"
#include "zorbel/daemon/outgoing_queue.h"
#include "zorbel/protocol/wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

namespace zorbel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Reply = Result<Value>;
using Bell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct DaemonClient::Impl {
  explicit Impl(asio::any_io_executor ex, websocket::stream<beast::tcp_stream> s)
      : ws(std::move(s)), event_bell(ex, 1) {}
  websocket::stream<beast::tcp_stream> ws;
  std::shared_ptr<OutgoingQueue> queue;
  std::optional<OutgoingQueue::Producer> producer;
  std::mutex mu;
  std::map<std::string, mirvane::base::OneShotSender<Reply>> pending;
  bool closed = false;
  std::deque<EventEnvelope> events;
  Bell event_bell;
  std::atomic<uint64_t> next_id{1};

  // Ends the connection for every waiting and later request.
  void finish() {
    std::map<std::string, mirvane::base::OneShotSender<Reply>> waiting;
    {
      std::lock_guard lock(mu);
      closed = true;
      waiting.swap(pending);
    }
    for (auto& [id, tx] : waiting) tx.send(Error(kDaemonConnectionClosed));
    event_bell.try_send(boost::system::error_code{});
  }
};

namespace {

constexpr std::size_t kMaxEvents = 65536;

asio::awaitable<void> client_writer(std::shared_ptr<DaemonClient::Impl> impl) {
  for (;;) {
    std::string text;
    auto next = co_await impl->queue->next(text);
    if (next != OutgoingQueue::Next::text) break;
    auto [ec, n] =
        co_await impl->ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    if (ec) break;
  }
  impl->queue->close_consumer();
}

asio::awaitable<void> client_reader(std::shared_ptr<DaemonClient::Impl> impl) {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    auto [ec, n] = co_await impl->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    if (!impl->ws.got_text()) continue;
    auto msg = wire_msg_from_json(beast::buffers_to_string(buffer.data()));
    if (!msg.ok()) continue;
    if (auto* resp = std::get_if<WireMsg::Response>(&msg->msg)) {
      std::optional<mirvane::base::OneShotSender<Reply>> tx;
      {
        std::lock_guard lock(impl->mu);
        auto it = impl->pending.find(resp->id);
        if (it != impl->pending.end()) {
          tx.emplace(std::move(it->second));
          impl->pending.erase(it);
        }
      }
      if (!tx) continue;
      if (resp->error) tx->send(Error(*resp->error));
      else tx->send(resp->result ? std::move(*resp->result) : Value());
    } else if (auto* event = std::get_if<EventEnvelope>(&msg->msg)) {
      {
        std::lock_guard lock(impl->mu);
        if (impl->events.size() >= kMaxEvents) impl->events.pop_front();
        impl->events.push_back(std::move(*event));
      }
      impl->event_bell.try_send(boost::system::error_code{});
    }
  }
  impl->finish();
  impl->producer.reset();
  impl->queue->close_producers();
}

}  // namespace

std::string percent_encode_token(std::string_view token) { return mirvane::base::percent_encode(token); }

asio::awaitable<Result<std::shared_ptr<DaemonClient>>> DaemonClient::connect(
    uint16_t port, std::string token, std::chrono::milliseconds limit) {
  auto ex = asio::make_strand(mirvane::base::agent_runtime().executor());
  websocket::stream<beast::tcp_stream> ws(ex);
  beast::get_lowest_layer(ws).expires_after(limit);
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  auto [cec] =
      co_await beast::get_lowest_layer(ws).async_connect(ep, asio::as_tuple(asio::use_awaitable));
  if (cec) co_return Error(cec.message()).context(fmt::format("connect 127.0.0.1:{}", port));
  boost::system::error_code nd;
  beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), nd);
  auto [hec] = co_await ws.async_handshake(fmt::format("127.0.0.1:{}", port),
                                           "/ws?token=" + percent_encode_token(token),
                                           asio::as_tuple(asio::use_awaitable));
  if (hec) co_return Error(hec.message()).context("WebSocket handshake with the daemon");
  beast::get_lowest_layer(ws).expires_never();
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  ws.read_message_max(64u << 20);
  ws.text(true);
  auto impl = std::make_shared<Impl>(mirvane::base::agent_runtime().executor(), std::move(ws));
  impl->queue = std::make_shared<OutgoingQueue>(mirvane::base::agent_runtime().executor(),
                                                std::size_t(256) << 20);
  impl->producer.emplace(impl->queue->producer());
  asio::co_spawn(ex, client_writer(impl), asio::detached);
  asio::co_spawn(ex, client_reader(impl), asio::detached);
  co_return std::shared_ptr<DaemonClient>(new DaemonClient(impl));
}

asio::awaitable<Result<std::shared_ptr<DaemonClient>>> DaemonClient::connect_home(
    std::filesystem::path home, std::chrono::milliseconds limit) {
  auto text = mirvane::base::read_file(home / "daemon.json");
  if (!text.ok()) co_return std::move(text).error();
  auto v = codec::parse_value(*text);
  if (!v.ok()) co_return std::move(v).error();
  const Value* port = v->find("port");
  if (port == nullptr || !port->is_u64() || port->as_u64() > 65535) co_return Error("missing port");
  const Value* token = v->find("token");
  if (token == nullptr || !token->is_string() || token->as_string().empty())
    co_return Error("missing token");
  co_return co_await connect(static_cast<uint16_t>(port->as_u64()), token->as_string(), limit);
}

DaemonClient::~DaemonClient() { close(); }

void DaemonClient::close() {
  auto impl = impl_;
  asio::post(impl->ws.get_executor(), [impl] {
    boost::system::error_code ec;
    beast::get_lowest_layer(impl->ws).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(impl->ws).cancel();
  });
}

bool DaemonClient::closed() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closed;
}

asio::awaitable<Result<Value>> DaemonClient::request(std::string method, Value params,
                                                     std::chrono::milliseconds limit) {
  std::string id = std::to_string(impl_->next_id.fetch_add(1));
  auto [tx, rx] = mirvane::base::make_oneshot<Reply>();
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) co_return Error(kDaemonConnectionClosed);
    impl_->pending.emplace(id, std::move(tx));
  }
  WireMsg::Request req{id, method, std::move(params)};
  auto text = wire_msg_to_json(WireMsg(std::move(req)));
  if (!text.ok()) {
    std::lock_guard lock(impl_->mu);
    impl_->pending.erase(id);
    co_return std::move(text).error();
  }
  bool queued = impl_->queue->push(std::move(*text));
  if (!queued) {
    std::lock_guard lock(impl_->mu);
    impl_->pending.erase(id);
    co_return Error(kDaemonConnectionClosed);
  }
  // The time limit drops the reply slot, which ends the wait below; an
  // answer that comes first stops the timer.
  auto strand = impl_->ws.get_executor();
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  auto timer = std::make_shared<asio::steady_timer>(strand, limit);
  std::weak_ptr<Impl> weak = impl_;
  timer->async_wait([weak, id, timed_out](boost::system::error_code ec) {
    auto impl = weak.lock();
    if (ec || !impl) return;
    std::optional<mirvane::base::OneShotSender<Reply>> dropped;
    std::lock_guard lock(impl->mu);
    auto it = impl->pending.find(id);
    if (it == impl->pending.end()) return;
    timed_out->store(true);
    dropped.emplace(std::move(it->second));
    impl->pending.erase(it);
  });
  auto got = co_await rx.async_receive(asio::use_awaitable);
  asio::post(strand, [timer] { timer->cancel(); });
  if (got) co_return std::move(*got);
  if (timed_out->load())
    co_return Error(fmt::format("daemon request `{}` got no answer within {} s", method,
                                (limit.count() + 999) / 1000));
  co_return Error(kDaemonConnectionClosed);
}

asio::awaitable<std::optional<EventEnvelope>> DaemonClient::next_event(
    std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(impl_->mu);
      if (!impl_->events.empty()) {
        EventEnvelope e = std::move(impl_->events.front());
        impl_->events.pop_front();
        co_return e;
      }
      if (impl_->closed) co_return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) co_return std::nullopt;
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await (impl_->event_bell.async_receive(asio::as_tuple(asio::use_awaitable)) ||
              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
}

asio::awaitable<Result<LegacyStop>> stop_legacy_daemon(std::filesystem::path home) {
  auto text = mirvane::base::read_file(home / "daemon.json");
  if (!text.ok()) co_return std::move(text).error();
  auto file = codec::parse_value(*text);
  if (!file.ok()) co_return std::move(file).error();
  auto client = co_await DaemonClient::connect_home(home);
  if (!client.ok()) co_return std::move(client).error();
  auto status = co_await (*client)->request("daemon.status", Value::object());
  if (!status.ok()) co_return std::move(status).error();
  const Value* pid = status->find("pid");
  const Value* file_pid = file->find("pid");
  if (pid == nullptr || !pid->is_u64() || file_pid == nullptr || !(*pid == *file_pid))
    co_return LegacyStop::stopped;
  const Value* managed = status->find("managed");
  if (managed == nullptr || !managed->is_bool() || managed->as_bool()) co_return LegacyStop::stopped;
  const Value* h = status->find("home");
  if (h == nullptr || !h->is_string() || !paths_equal_normalized(h->as_string(), home))
    co_return LegacyStop::stopped;
  const Value* busy = status->find("busy");
  if (busy == nullptr || !busy->is_u64() || busy->as_u64() != 0) co_return LegacyStop::busy;
  auto stop = co_await (*client)->request("daemon.shutdown", Value::object());
  if (!stop.ok()) co_return std::move(stop).error();
  co_return LegacyStop::stopped;
}

}  // namespace zorbel
