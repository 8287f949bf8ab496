// How the device of a panel's active workspace is reached: none for a
// workspace on this computer (or no workspace), else its device id and
// reach, Unavailable for a device the service does not report.
#pragma once

#include "core/model/threads/feed_records.h"
#include "core/model/workspaces/workspace.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {

std::optional<std::pair<std::string, core::Reach>> active_device_reach(
    const std::vector<core::Workspace>& workspaces, const std::optional<std::string>& workspace,
    const std::map<std::string, core::Reach>& reach);

// The active workspace's device is this computer or reached now.
bool active_device_connected(const std::vector<core::Workspace>& workspaces,
                             const std::optional<std::string>& workspace,
                             const std::map<std::string, core::Reach>& reach);

}  // namespace mirvane::desktop
