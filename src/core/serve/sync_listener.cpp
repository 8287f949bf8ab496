#include "core/serve/sync_listener.h"

#include "base/codec/codec.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/control/control_protocol.h"
#include "core/control/local_call.h"
#include "core/fs_ops/fs_ops.h"
#include "core/live/feed_handler.h"
#include "core/rt.h"
#include "core/serve/file_upload.h"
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
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include <deque>
#include <mutex>

namespace mirvane::core {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr std::size_t kMaxMessage = 64u << 20;

struct Listening {
  std::shared_ptr<tcp::acceptor> acceptor;
  std::string token;
};

std::mutex& mu() {
  static auto* m = new std::mutex;
  return *m;
}
Listening& running() {
  static auto* a = new Listening;
  return *a;
}
// The address of the running listener.
std::string& address() {
  static auto* a = new std::string;
  return *a;
}

// The value of `token` in the request target's query, when the path is
// /sync.
std::optional<std::string> target_token(std::string_view target) {
  auto url = boost::urls::parse_origin_form(target);
  if (!url || url->path() != "/sync") return std::nullopt;
  auto params = url->params();
  auto it = params.find("token");
  if (it == params.end()) return std::nullopt;
  return std::string((*it).value);
}

// One accepted WebSocket: a reader that starts a task per request, and
// one writer that drains the replies in order. Everything runs on the
// connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(websocket::stream<beast::tcp_stream> ws)
      : ws_(std::move(ws)), bell_(ws_.get_executor()) {
    bell_.expires_at(asio::steady_timer::time_point::max());
  }

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    asio::co_spawn(ws_.get_executor(), self->writer(), asio::detached);
    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      if (!ws_.got_text()) continue;
      auto msg = zorbel::wire_msg_from_json(beast::buffers_to_string(buffer.data()));
      if (!msg.ok()) continue;
      auto* req = std::get_if<zorbel::WireMsg::Request>(&msg->msg);
      if (!req) continue;
      asio::co_spawn(ws_.get_executor(), self->answer(std::move(*req)), asio::detached);
    }
    closed_ = true;
    bell_.cancel();
  }

 private:
  asio::awaitable<void> answer(zorbel::WireMsg::Request req) {
    auto self = shared_from_this();
    zorbel::WireMsg::Response resp;
    resp.id = req.id;
    if (is_file_upload_method(req.method)) {
      // Decoding and writing block: the pool does it.
      auto job = rt_spawn([params = std::move(req.params)] { return store_uploaded_file(params); });
      auto stored = co_await job.async_wait(asio::use_awaitable);
      if (!stored) resp.error = "the agent runtime stopped";
      else if (stored->ok()) resp.result = std::move(**stored);
      else resp.error = stored->error().full();
    } else if (is_fs_method(req.method)) {
      // Another device is kept off this machine's credential files, as an
      // agent thread is.
      auto job = rt_spawn([method = std::move(req.method), params = std::move(req.params)] {
        return fs_ops_dispatch(method, params, FsCaller::guarded);
      });
      auto done = co_await job.async_wait(asio::use_awaitable);
      if (!done) resp.error = "the file operation stopped";
      else if (done->ok()) resp.result = std::move(**done);
      else resp.error = done->error().full();
    } else if (req.method == "usage.snapshot") {
      auto result = co_await call_local(std::move(req.method), std::move(req.params), HubCaller{});
      if (result.ok()) resp.result = std::move(*result);
      else resp.error = result.error().full();
    } else if (!is_hub_method(req.method) && req.method != "workspaces.list") {
      resp.error = fmt::format("unknown method `{}`", req.method);
    } else {
      auto result = co_await serve_hub_method(std::move(req.method), std::move(req.params));
      if (result.ok()) resp.result = std::move(*result);
      else resp.error = result.error().full();
    }
    auto text = zorbel::wire_msg_to_json(zorbel::WireMsg(std::move(resp)));
    if (!text.ok()) {
      zorbel::WireMsg::Response failed;
      failed.id = req.id;
      failed.error = text.error().full();
      text = zorbel::wire_msg_to_json(zorbel::WireMsg(std::move(failed)));
      if (!text.ok()) co_return;
    }
    if (closed_) co_return;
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
      std::string text = std::move(queue_.front());
      queue_.pop_front();
      ws_.text(true);
      auto [ec, n] = co_await ws_.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
      if (ec) {
        closed_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
      }
    }
  }

  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer bell_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

asio::awaitable<void> refuse(beast::tcp_stream& stream, http::status status, std::string body) {
  http::response<http::string_body> res{status, 11};
  res.set(http::field::content_type, "text/plain");
  res.keep_alive(false);
  res.body() = std::move(body);
  res.prepare_payload();
  stream.expires_after(std::chrono::seconds(10));
  co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::string token) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  stream.expires_after(std::chrono::seconds(30));
  auto [ec, n] = co_await http::async_read(stream, buffer, req, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  if (req.find(http::field::origin) != req.end()) {
    co_await refuse(stream, http::status::forbidden, "browser requests are not served here");
    co_return;
  }
  auto given = target_token(req.target());
  if (!given || !control_token_equal(*given, token)) {
    co_await refuse(stream, http::status::unauthorized, "not a request from this Mirvane");
    co_return;
  }
  if (!websocket::is_upgrade(req)) {
    co_await refuse(stream, http::status::upgrade_required, "WebSocket only");
    co_return;
  }
  stream.expires_never();
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.read_message_max(kMaxMessage);
  auto [aec] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
  if (aec) co_return;
  auto conn = std::make_shared<Connection>(std::move(ws));
  co_await conn->run();
}

asio::awaitable<void> serve(std::shared_ptr<tcp::acceptor> a, std::string token) {
  for (;;) {
    auto [ec, s] = co_await a->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!a->is_open()) co_return;
      continue;
    }
    auto ex = asio::make_strand(base::agent_runtime().executor());
    tcp::socket moved(ex);
    moved.assign(tcp::v4(), s.release());
    asio::co_spawn(ex, serve_connection(std::move(moved), token), asio::detached);
  }
}

}  // namespace

base::Result<std::string> sync_listener_start() {
  std::lock_guard lock(mu());
  if (running().acceptor) return address();
  auto a = std::make_shared<tcp::acceptor>(base::agent_runtime().executor());
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::address_v4::loopback(), 0);
  a->open(ep.protocol(), ec);
  if (!ec) a->bind(ep, ec);
  if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::make_error("bind 127.0.0.1:0: {}", ec.message());
  const auto port = a->local_endpoint().port();
  std::string token = base::uuid_hyphenated(base::uuid_v4());
  asio::co_spawn(a->get_executor(), serve(a, token), asio::detached);
  running() = Listening{a, token};
  address() = fmt::format("ws://127.0.0.1:{}/sync?token={}", port, token);
  return address();
}

void sync_listener_stop() {
  std::shared_ptr<tcp::acceptor> a;
  {
    std::lock_guard lock(mu());
    a = std::move(running().acceptor);
    running().token.clear();
    address().clear();
  }
  if (!a) return;
  asio::post(a->get_executor(), [a] {
    boost::system::error_code ignored;
    a->close(ignored);
  });
}

}  // namespace mirvane::core
