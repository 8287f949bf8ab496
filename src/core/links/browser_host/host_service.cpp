#include "core/links/browser_host/host_service.h"

#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/links/admission/listener_admission.h"
#include "core/links/browser_host/host_session.h"
#include "wumbra/pipe/service_ws_check.h"
#include "zorbel/async_mutex.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <optional>

namespace mirvane::core {

namespace {

// Host sessions at once, of which at most 64 before their token is checked.
constexpr std::size_t kMaxConnections = 256;
constexpr auto kHandshakeLimit = std::chrono::seconds(10);

struct ServiceRecord {
  zorbel::AsyncMutex mutex{base::agent_runtime().executor()};
  std::optional<std::string> address;
};

ServiceRecord& browser_host_service_url() {
  static auto* r = new ServiceRecord;
  return *r;
}

// The upgrade itself, within the limit already set on `stream`.
asio::awaitable<std::optional<HostWebSocket>> upgrade(beast::tcp_stream stream,
                                                       http::request<http::string_body> req) {
  HostWebSocket ws(std::move(stream));
  auto [ec] = co_await ws.async_accept(req, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::nullopt;
  beast::get_lowest_layer(ws).expires_never();
  co_return std::move(ws);
}

}  // namespace

bool token_query_check(std::string_view token, std::string_view target) {
  wumbra::ServiceKind unused = wumbra::ServiceKind::as_set;
  return wumbra::service_ws_accept_check(target, token, unused).accepted;
}

asio::awaitable<base::Result<std::string>> browser_host_service_start() {
  auto& record = browser_host_service_url();
  auto guard = co_await record.mutex.lock();
  if (record.address) co_return *record.address;
  auto ex = base::agent_runtime().executor();
  auto listener = std::make_shared<tcp::acceptor>(ex);
  if (auto st = base::net::open_listening(*listener, {asio::ip::address_v4::loopback(), 0}); !st)
    co_return std::move(st).error();
  boost::system::error_code ec;
  const auto local = listener->local_endpoint(ec);
  if (ec) co_return base::Error(ec.message());
  std::string token = base::uuid_simple(base::uuid_v4());
  std::string address = fmt::format("ws://127.0.0.1:{}/browser?token={}", local.port(), token);
  asio::co_spawn(ex, browser_host_accept_loop(listener, std::move(token)), asio::detached);
  record.address = address;
  co_return address;
}

asio::awaitable<void> browser_host_accept_loop(std::shared_ptr<tcp::acceptor> listener, std::string token,
                                               std::chrono::milliseconds first_message_limit) {
  base::net::ConnectionHandler handler = [token, first_message_limit](tcp::socket s,
                                                                     std::shared_ptr<base::net::Ticket> t) {
    return browser_host_connection(std::move(s), std::move(t), token, first_message_limit);
  };
  co_await loopback_accept_loop(std::move(listener), "browser listener", kMaxConnections, std::move(handler));
}

asio::awaitable<void> browser_host_connection(tcp::socket socket, std::shared_ptr<base::net::Ticket> ticket,
                                              std::string token, std::chrono::milliseconds first_message_limit) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  beast::tcp_stream stream(std::move(socket));
  http::request<http::string_body> req;
  if (co_await read_opening_request(stream, req, ticket->limits())) co_return;
  if (!token_query_check(token, req.target())) {
    co_await refuse_request(stream, http::status::forbidden);
    co_return;
  }
  if (!ticket->authenticated()) co_return;
  stream.expires_after(kHandshakeLimit);
  auto ws = co_await upgrade(std::move(stream), std::move(req));
  if (!ws) co_return;
  co_await browser_host_session(std::move(*ws), first_message_limit);
}

asio::awaitable<void> browser_host_upgrade(beast::tcp_stream stream, http::request<http::string_body> req) {
  stream.expires_after(kHandshakeLimit);
  auto ws = co_await upgrade(std::move(stream), std::move(req));
  if (!ws) co_return;
  co_await browser_host_session(std::move(*ws));
}

}  // namespace mirvane::core
