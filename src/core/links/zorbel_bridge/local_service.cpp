#include "core/links/zorbel_bridge/local_service.h"

#include "base/codec/value.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/process_flags.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/zorbel_bridge/blocking_job.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/links/zorbel_bridge/service_roads.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <charconv>
#include <functional>
#include <type_traits>

namespace mirvane::core {
namespace {

using LocalAddressRoad = decltype(ServiceRoads::local_address);
using DeviceOpenRoad = decltype(ServiceRoads::device_open);
using DeviceNameRoad = decltype(ServiceRoads::device_name);
using DeviceReachRoad = decltype(ServiceRoads::device_listed_reachable);

// Installed once by the program's start-up; plain pointers, so nothing
// runs at exit.
std::atomic<LocalAddressRoad> local_address_road{nullptr};
std::atomic<DeviceOpenRoad> device_open_road{nullptr};
std::atomic<DeviceNameRoad> device_name_road{nullptr};
std::atomic<DeviceReachRoad> device_reach_road{nullptr};
static_assert(std::is_trivially_destructible_v<std::atomic<LocalAddressRoad>>);
static_assert(std::is_trivially_destructible_v<std::atomic<DeviceOpenRoad>>);
static_assert(std::is_trivially_destructible_v<std::atomic<DeviceNameRoad>>);
static_assert(std::is_trivially_destructible_v<std::atomic<DeviceReachRoad>>);

base::Error no_road(std::string_view name) {
  return base::Error("no road to the Mirvane service \"" + std::string(name) + "\" in this process");
}

}  // namespace

void service_roads_install(ServiceRoads roads) {
  local_address_road.store(roads.local_address, std::memory_order_release);
  device_open_road.store(roads.device_open, std::memory_order_release);
  device_name_road.store(roads.device_name, std::memory_order_release);
  device_reach_road.store(roads.device_listed_reachable, std::memory_order_release);
}

bool device_listed_reachable(const std::string& device) {
  auto road = device_reach_road.load(std::memory_order_acquire);
  return road && road(device);
}

std::string device_display_name(const std::string& device) {
  if (is_ssh_device_id(device)) return ssh_device_name(device).value_or(device);
  auto road = device_name_road.load(std::memory_order_acquire);
  if (!road) return device;
  return road(device).value_or(device);
}

asio::awaitable<base::Result<std::string>> local_service_address(std::string name) {
  if (name == kZorbelService) {
    std::function<base::Result<DaemonEndpoint>()> start = [] { return service_daemon_start(); };
    auto started = co_await on_blocking_pool<DaemonEndpoint>(std::move(start));
    if (!started.ok()) co_return std::move(started).error();
    co_return daemon_ws_url(started->port, started->token);
  }
  auto road = local_address_road.load(std::memory_order_acquire);
  if (!road) co_return no_road(name);
  co_return co_await road(std::move(name));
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
  auto road = device_open_road.load(std::memory_order_acquire);
  if (!road) co_return no_road(name);
  co_return co_await road(std::move(device), std::move(name));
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
