#include "core/links/listen/zorbel_route.h"

#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "core/links/admission/listener_admission.h"
#include "core/links/admission/local_ws_pass_on.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/links/listen/sync_listener.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <utility>

namespace mirvane::core {
namespace {

// The daemon's endpoint, found (or the daemon started) on the blocking
// pool: a start may wait for the agent homes.
asio::awaitable<base::Result<DaemonEndpoint>> daemon_endpoint() {
  auto [tx, rx] = base::make_oneshot<base::Result<DaemonEndpoint>>();
  base::agent_runtime().spawn_blocking([tx = std::move(tx)]() mutable { tx.send(service_daemon_start()); });
  auto got = co_await rx.async_receive(asio::use_awaitable);
  if (!got) co_return base::Error("the agent service did not start");
  co_return std::move(*got);
}

}  // namespace

bool is_zorbel_route(std::string_view target) { return target.substr(0, target.find('?')) == "/zorbel"; }

asio::awaitable<void> zorbel_sync_route(boost::beast::tcp_stream stream, http::request<http::string_body> req) {
  if (!websocket::is_upgrade(req)) {
    co_await refuse_request(stream, http::status::upgrade_required, {}, std::chrono::seconds(5));
    co_return;
  }
  auto endpoint = co_await daemon_endpoint();
  if (!endpoint.ok()) {
    co_await refuse_request(stream, http::status::service_unavailable, {}, std::chrono::seconds(5));
    co_return;
  }
  // Requests are bounded as the listener's own; replies (a usage snapshot,
  // a whole file in Base64) as every other link to the agent service. The
  // daemon is told the connection is another device's: its file methods
  // keep it off this computer's private places.
  LocalWsUpstream daemon{endpoint->port, "/ws?token=" + endpoint->token + "&from=device", {}, {}, kSyncMaxMessage,
                         kServiceReplyMaxBytes};
  co_await pass_on_to_local_ws(std::move(stream), std::move(req), std::move(daemon));
}

}  // namespace mirvane::core
