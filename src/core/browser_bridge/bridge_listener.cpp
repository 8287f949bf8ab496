#include "core/browser_bridge/bridge_listener.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/runtime.h"
#include "base/uuid.h"
#include "core/browser_bridge/bridge_endpoint.h"
#include "core/browser_bridge/extension_session.h"
#include "core/browser_bridge/host_install.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <mutex>

namespace mirvane::core {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Binds and publishes the endpoint; the token for the sessions.
base::Result<std::string> open_bridge(tcp::acceptor& acceptor) {
  boost::system::error_code ec;
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(ep.protocol(), ec);
  if (!ec) acceptor.bind(ep, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Error(ec.message()).context("bind 127.0.0.1");
  const auto local = acceptor.local_endpoint(ec);
  if (ec) return base::Error(ec.message()).context("local address");
  BridgeEndpoint endpoint;
  endpoint.port = local.port();
  endpoint.token = base::uuid_simple(base::uuid_v4());
  MIRVANE_TRY(text, bridge_endpoint_to_json(endpoint));
  // The token lets a process speak as the user's browser: the owner's alone.
  MIRVANE_TRY_STATUS(base::write_secret_file_atomic(browser_bridge_endpoint_path(), text));
  return endpoint.token;
}

}  // namespace

asio::awaitable<void> browser_bridge_listen(std::shared_ptr<BridgeState> state) {
  auto ex = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(ex);
  auto token = open_bridge(acceptor);
  if (!token.ok()) {
    base::diag(fmt::format("browser bridge failed: {}", token.error().full()));
    co_return;
  }
  for (;;) {
    boost::system::error_code ec;
    tcp::socket sock = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      base::diag(fmt::format("browser bridge accept error: {}", ec.message()));
      asio::steady_timer pause(ex, std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    asio::co_spawn(ex, browser_extension_session(std::move(sock), state, *token), asio::detached);
  }
}

void browser_bridge_start() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)browser_native_host_install({});
    asio::co_spawn(base::agent_runtime().executor(), browser_bridge_listen(browser_bridge_state()),
                   asio::detached);
  });
}

}  // namespace mirvane::core
