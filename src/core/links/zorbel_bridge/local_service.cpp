#include "core/links/zorbel_bridge/local_service.h"

#include "base/codec/value.h"
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "core/links/browser_host/host_service.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/i18n/i18n.h"
#include "core/links/peer/peer_router.h"
#include "core/links/peer/peer_store.h"
#include "core/model/process_flags.h"
#include "core/links/remote/account_road.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/links/listen/sync_listener.h"
#include "core/links/ssh/bootstrap.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include <charconv>
#include <functional>

namespace mirvane::core {
namespace {

// Runs `job` on the blocking pool; the runtime's workers only wait.
template <class T>
asio::awaitable<base::Result<T>> on_blocking_pool(std::function<base::Result<T>()> job) {
  auto [tx, rx] = base::make_oneshot<base::Result<T>>();
  base::agent_runtime().spawn_blocking(
      [tx = std::move(tx), job = std::move(job)]() mutable { tx.send(job()); });
  auto outcome = co_await rx.async_receive(asio::use_awaitable);
  if (!outcome) co_return base::Error("the blocking job ended without a result");
  co_return std::move(*outcome);
}

// The SSH road's service kinds, in the order of SshServiceKind: the daemon,
// the device methods, the browser host and the terminal service.
std::optional<int> ssh_service_kind(std::string_view name) {
  if (name == kZorbelService) return 0;
  if (name == "mirvane") return 1;
  if (name == "mirvane.browser") return 2;
  if (name == "mirvane.pty") return 3;
  return std::nullopt;
}

}  // namespace

asio::awaitable<base::Result<std::string>> local_service_address(std::string name) {
  if (name == kZorbelService) {
    std::function<base::Result<DaemonEndpoint>()> start = [] { return service_daemon_start(); };
    auto started = co_await on_blocking_pool<DaemonEndpoint>(std::move(start));
    if (!started.ok()) co_return std::move(started).error();
    co_return daemon_ws_url(started->port, started->token);
  }
  if (name == "mirvane") {
    std::function<base::Result<std::string>()> start = [] { return sync_listener_start(); };
    co_return co_await on_blocking_pool<std::string>(std::move(start));
  }
  if (name == "mirvane.pty") co_return co_await pty_daemon_ensure_running();
  if (name == "mirvane.browser") co_return co_await browser_host_service_start();
  co_return base::Error("unknown Mirvane service");
}

asio::awaitable<base::Result<ServiceLink>> service_link_open(std::string address) {
  // "ws://<host>:<port><target>"
  std::string_view rest = address;
  if (rest.substr(0, 5) != "ws://") co_return base::Error("not a ws:// address");
  rest.remove_prefix(5);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) co_return base::Error("the service address has no port");
  std::string host(authority.substr(0, colon));
  std::uint16_t port = 0;
  auto port_text = authority.substr(colon + 1);
  auto [end, err] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (err != std::errc() || end != port_text.data() + port_text.size() || port == 0)
    co_return base::Error("the service address has no valid port");
  boost::system::error_code aec;
  auto ip = asio::ip::make_address(host, aec);
  if (aec) co_return base::Error("the service address is not a loopback address");

  auto ex = asio::make_strand(base::agent_runtime().executor());
  ServiceLink link{ex, beast::websocket::stream<beast::tcp_stream>(ex)};
  auto limit = agent_bridge_timers().connect_limit;
  auto& tcp_layer = beast::get_lowest_layer(link.ws);
  tcp_layer.expires_after(limit);
  tcp::endpoint ep(ip, port);
  auto [cec] = co_await tcp_layer.async_connect(ep, asio::as_tuple(asio::use_awaitable));
  if (cec) co_return base::Error(cec.message());
  tcp_layer.socket().set_option(tcp::no_delay(true), aec);
  tcp_layer.expires_after(limit);
  std::string host_header = std::string(authority);
  auto [hec] = co_await link.ws.async_handshake(host_header, target, asio::as_tuple(asio::use_awaitable));
  if (hec) co_return base::Error(hec.message()).context("WebSocket handshake");
  tcp_layer.expires_never();
  co_return std::move(link);
}

asio::awaitable<base::Result<ServiceLink>> open_device_service(std::string device, std::string name) {
  if (is_ssh_device_id(device)) {
    auto kind = ssh_service_kind(name);
    if (!kind)
      co_return base::Error(i18n_translate_owned("not available on a server reached over SSH"));
    auto opened = co_await bootstrap_ssh_server(std::move(device), static_cast<SshServiceKind>(*kind));
    if (auto* link = std::get_if<ServiceLink>(&opened)) co_return std::move(*link);
    co_return std::move(std::get<SshError>(opened).error);
  }
  if (auto paired = peer::peer_store().find_paired(device))
    co_return co_await peer::open_paired_device_service(std::move(*paired), std::move(name));
  if (device.size() >= 5 && device.substr(0, 5) == "peer:")
    co_return base::Error(i18n_translate_owned("that device is no longer connected to this one"));
  co_return co_await remote::open_account_device_service(std::move(device), std::move(name));
}

asio::awaitable<base::Result<ServiceLink>> local_service_connect(std::string name,
                                                                 std::optional<std::string> device) {
  if (is_desktop_process()) {
    base::codec::Value params = base::codec::Value::object();
    params.set("machine", device ? base::codec::Value(*device) : base::codec::Value());
    params.set("service", name);
    std::function<base::Result<base::codec::Value>()> call = [params = std::move(params)] {
      return local_service_call("backend.open", params);
    };
    auto reply = co_await on_blocking_pool<base::codec::Value>(std::move(call));
    if (!reply.ok()) co_return std::move(reply).error();
    if (!reply->is_string()) co_return base::Error("Mirvane did not provide a service address");
    std::string address = reply->as_string();
    auto link = co_await service_link_open(std::move(address));
    if (!link.ok()) co_return std::move(link).error().context("connect to the Mirvane service");
    co_return link;
  }
  if (device) co_return co_await open_device_service(std::move(*device), std::move(name));
  auto address = co_await local_service_address(std::move(name));
  if (!address.ok()) co_return std::move(address).error();
  co_return co_await service_link_open(std::move(*address));
}

}  // namespace mirvane::core
