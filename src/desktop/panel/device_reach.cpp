/*
 * Looks up the active workspace's device in the reach map and reduces the answer to connected or
 * not.
 */
#include "desktop/panel/device_reach.h"

namespace mirvane::desktop {

std::optional<std::pair<std::string, core::Reach>> active_device_reach(
    const std::vector<core::Workspace>& workspaces, const std::optional<std::string>& workspace,
    const std::map<std::string, core::Reach>& reach) {
  if (!workspace) return std::nullopt;
  for (const auto& ws : workspaces) {
    if (ws.id != *workspace) continue;
    // The first workspace with the id decides, and one without a device ends the search.
    if (!ws.device) return std::nullopt;
    auto it = reach.find(*ws.device);
    return std::make_pair(*ws.device, it == reach.end() ? core::Reach::Unavailable : it->second);
  }
  return std::nullopt;
}

bool active_device_connected(const std::vector<core::Workspace>& workspaces,
                             const std::optional<std::string>& workspace,
                             const std::map<std::string, core::Reach>& reach) {
  auto r = active_device_reach(workspaces, workspace, reach);
  // No value counts as connected; a device absent from the map arrives as Unavailable and does
  // not.
  return !r || r->second == core::Reach::Connected;
}

}  // namespace mirvane::desktop
