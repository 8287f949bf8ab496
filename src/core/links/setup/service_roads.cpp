#include "core/links/setup/service_roads.h"

#include "core/links/browser_host/host_service.h"
#include "core/links/listen/sync_listener.h"
#include "core/links/peer/peer_router.h"
#include "core/links/peer/peer_store.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/remote/account_road.h"
#include "core/links/remote/device_list.h"
#include "core/links/remote/relay_refresh.h"
#include "core/links/ssh/bootstrap.h"
#include "core/links/zorbel_bridge/blocking_job.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"

#include <functional>
#include <optional>

namespace mirvane::core {
namespace {

// The SSH road's service kinds, in the order of SshServiceKind: the daemon,
// the device methods, the browser host and the terminal service.
std::optional<int> ssh_service_kind(std::string_view name) {
  if (name == kZorbelService) return 0;
  if (name == "mirvane") return 1;
  if (name == "mirvane.browser") return 2;
  if (name == "mirvane.pty") return 3;
  return std::nullopt;
}

boost::asio::awaitable<base::Result<std::string>> this_device_service_address(std::string name) {
  if (name == "mirvane") {
    std::function<base::Result<std::string>()> start = [] { return sync_listener_start(); };
    co_return co_await on_blocking_pool<std::string>(std::move(start));
  }
  if (name == "mirvane.pty") co_return co_await pty_daemon_ensure_running();
  if (name == "mirvane.browser") co_return co_await browser_host_service_start();
  co_return base::Error("unknown Mirvane service");
}

boost::asio::awaitable<base::Result<ServiceLink>> other_device_service(std::string device, std::string name) {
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

std::optional<std::string> other_device_name(const std::string& device) {
  for (const auto& d : remote::relay_devices_snapshot())
    if (d.id == device && !d.name.empty()) return d.name;
  if (auto paired = peer::peer_store().find_paired(device)) {
    if (paired->alias && !paired->alias->empty()) return *paired->alias;
    if (!paired->name.empty()) return paired->name;
  }
  return std::nullopt;
}

}  // namespace

ServiceRoads links_service_roads() {
  ServiceRoads roads;
  roads.local_address = &this_device_service_address;
  roads.device_open = &other_device_service;
  roads.device_name = &other_device_name;
  roads.device_listed_reachable = [](const std::string& device) {
    return listed_device_reachable(std::string_view(device));
  };
  return roads;
}

}  // namespace mirvane::core
