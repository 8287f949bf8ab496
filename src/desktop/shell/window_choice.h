// Which workspace and folder a main window opens on: read from the mirrored
// hub state, plain C++ without Qt.
#pragma once

#include "desktop/mirror/mirror_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The ids of the preference `windows` that still name a workspace, in list
// order.
std::vector<std::string> workspaces_for_pref_ids(const MirrorState& state);

// A workspace that none of the windows showing `shown` shows yet: the
// active workspace first, then the workspaces in list order; none when
// every workspace has a window.
std::optional<std::string> pick_unshown_workspace(const MirrorState& state,
                                                  const std::vector<std::string>& shown);

// The workspace a new main window shows: the one it was opened for when
// that exists, else one no window shows yet (as pick_unshown_workspace),
// else the active workspace as it stands.
std::optional<std::string> window_workspace(const MirrorState& state, const std::optional<std::string>& requested,
                                            const std::vector<std::string>& shown);

// The folder a main window of `workspace_id` starts with when it is given
// none: the last project when it fits the workspace, else the workspace's
// first project that is a directory here. Tests the candidates on disk.
std::optional<std::filesystem::path> initial_folder(const MirrorState& state,
                                                    const std::optional<std::string>& workspace_id);

}  // namespace mirvane::desktop
