// Themes are chosen per workspace: the theme a window shows is its
// workspace's own, else the default one; choosing a theme in a window sets
// it for that window's workspace and makes it the default for new ones.
// Plain C++ over the mirrored records.
#pragma once

#include "desktop/mirror/mirror_state.h"

#include <optional>
#include <string>

namespace mirvane::desktop {

// The theme of `workspace`: its own, else the default preference, else
// "system".
std::string shown_workspace_theme(const MirrorRecords& records, const std::optional<std::string>& workspace);

// Chooses `id` in the window showing `active`: every known workspace
// without a theme of its own keeps the old default (so it does not change
// look), `active` takes `id`, and `id` becomes the default.
void choose_workspace_theme(MirrorRecords& records, const std::optional<std::string>& active, const std::string& id);

}  // namespace mirvane::desktop
