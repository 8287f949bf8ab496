#include "core/links/browser_bridge/bridge_listener.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/net/accept_loop.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/admission/listener_admission.h"
#include "core/links/policy/policy.h"
#include "base/uuid.h"
#include "core/links/browser_bridge/bridge_endpoint.h"
#include "core/links/browser_bridge/extension_session.h"
#include "core/links/browser_bridge/host_install.h"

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

namespace {

// Extension connections at once: one browser's host, with room for a few
// browsers and reconnects; at most 8 of them before their token line.
base::net::AdmissionLimits bridge_limits() {
  base::net::AdmissionLimits l = loopback_limits(16);
  l.max_pending = 8;
  l.drop_from = 4;
  return l;
}

// Binds and publishes the endpoint; the token for the sessions.
base::Result<std::string> open_bridge(tcp::acceptor& acceptor) {
  MIRVANE_TRY_STATUS(base::net::open_listening(acceptor, {asio::ip::make_address_v4("127.0.0.1"), 0})
                         .context("bind 127.0.0.1"));
  boost::system::error_code ec;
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

asio::awaitable<void> serve_extension(tcp::socket s, std::shared_ptr<base::net::Ticket> t,
                                      std::shared_ptr<BridgeState> state, std::string token) {
  (void)co_await browser_extension_session(std::move(s), std::move(t), std::move(state), std::move(token));
}

}  // namespace

asio::awaitable<void> browser_bridge_listen(std::shared_ptr<BridgeState> state) {
  auto ex = co_await asio::this_coro::executor;
  auto acceptor = std::make_shared<tcp::acceptor>(ex);
  auto token = open_bridge(*acceptor);
  if (!token.ok()) {
    base::diag(fmt::format("browser bridge failed: {}", token.error().full()));
    co_return;
  }
  base::net::AcceptOptions options;
  options.name = "browser bridge";
  // Named, not temporaries of the awaited call (g++ 12 destroys those
  // twice).
  auto admission = base::net::Admission::make(bridge_limits());
  base::net::ConnectionHandler handler = [state, token = *token](tcp::socket s, std::shared_ptr<base::net::Ticket> t) {
    return serve_extension(std::move(s), std::move(t), state, token);
  };
  co_await base::net::accept_loop(std::move(acceptor), std::move(admission), std::move(handler), std::move(options));
}

void browser_bridge_start() {
  static std::once_flag installed;
  std::call_once(installed, [] { (void)browser_native_host_install({}); });
  // The listener lets a local process speak as the user's browser: it runs
  // only once browser use through that browser is turned on.
  if (!automation_policy_load().browser_use_enabled) return;
  static std::once_flag listening;
  std::call_once(listening, [] {
    asio::co_spawn(base::agent_runtime().executor(), browser_bridge_listen(browser_bridge_state()),
                   asio::detached);
  });
}

}  // namespace mirvane::core
