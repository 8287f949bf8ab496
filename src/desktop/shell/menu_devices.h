// The devices a window can put work on: whether one can take work now, and
// the list the workspace menu offers (the host list's devices, then those
// only workspaces name), each with its display name and that answer.
#pragma once

#include "core/model/threads/feed_records.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/workspace_menu.h"

#include <map>
#include <string>
#include <vector>

namespace mirvane::desktop {

// This computer and an SSH server always; a device whose feed is connected
// now; else the first host entry of that id that shares with this
// computer, needs no pairing and has a live route (through the account or
// a measured direct link).
bool hub_device_usable(const MirrorState& state, const std::map<std::string, core::Reach>& reach,
                       const std::string& device);

std::vector<MenuDevice> menu_devices(const MirrorState& state, const std::map<std::string, core::Reach>& reach);

}  // namespace mirvane::desktop
