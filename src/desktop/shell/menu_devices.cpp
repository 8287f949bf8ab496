/*
 * Decides which devices can take work and builds the menu's list from the mirror. Hosts are walked
 * before workspaces, and each id added gets its answer from the same check. That check settles an
 * empty id, an SSH id or a connected feed first, and reads the raw host entries only after that.
 */
#include "desktop/shell/menu_devices.h"

#include "core/model/devices/device_entry.h"
#include "core/model/ssh_records/servers.h"
#include "desktop/projects/workspaces_listing.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

bool host_usable(const core::peer::Device& d) {
  if (d.ssh) return true;
  if (d.is_self || !d.shares || d.requires_pairing) return false;
  const bool pending = d.peer && d.peer->pending;
  if (d.account_online) {
    // Once online with a peer, the peer alone decides: a pending one not reached through the
    // account fails even with a measured direct link.
    if (d.peer) return !pending || d.via_account;
    if (d.via_account) return true;
  } else if (pending) {
    return false;
  }
  return d.direct && d.direct->rtt_ms.has_value();
}

std::optional<std::string> host_id(const base::codec::Value& host) {
  const base::codec::Value* id = host.is_object() ? host.find("id") : nullptr;
  if (!id || !id->is_string() || id->as_string().empty()) return std::nullopt;
  return id->as_string();
}

}  // namespace

bool hub_device_usable(const MirrorState& state, const std::map<std::string, core::Reach>& reach,
                       const std::string& device) {
  if (device.empty() || core::is_ssh_device_id(device)) return true;
  if (auto it = reach.find(device); it != reach.end() && it->second == core::Reach::Connected) return true;
  for (const auto& host : state.hosts) {
    // An entry without a usable id yields nullopt, which never equals the device.
    if (host_id(host) != device) continue;
    auto d = core::peer::Device::deserialize(host);
    // An unreadable or unusable entry does not end the search, as a later duplicate may pass.
    if (d.ok() && host_usable(d.value())) return true;
  }
  return false;
}

std::vector<MenuDevice> menu_devices(const MirrorState& state, const std::map<std::string, core::Reach>& reach) {
  std::vector<MenuDevice> out;
  auto listed = [&](const std::string& id) {
    return std::any_of(out.begin(), out.end(), [&](const MenuDevice& d) { return d.id == id; });
  };
  auto add = [&](const std::string& id, const std::optional<std::string>& fallback) {
    // The first mention of an id keeps its place and name.
    if (listed(id)) return;
    out.emplace_back(id, device_display_name(state, id, fallback), hub_device_usable(state, reach, id));
  };
  for (const auto& host : state.hosts) {
    const std::optional<std::string> id = host_id(host);
    if (!id) continue;
    add(*id, std::nullopt);
  }
  for (const auto& ws : state.store.workspaces)
    if (ws.device && !ws.device->empty()) add(*ws.device, ws.device_name);
  return out;
}

}  // namespace mirvane::desktop
