/*
 * Reads and updates the per-workspace themes held in the mirrored preferences, with "system"
 * standing in when no default is stored.
 */
#include "desktop/panel/theme_choice.h"

namespace mirvane::desktop {

std::string shown_workspace_theme(const MirrorRecords& records, const std::optional<std::string>& workspace) {
  if (workspace)
    if (auto it = records.prefs.workspace_themes.find(*workspace); it != records.prefs.workspace_themes.end())
      return it->second;
  return records.prefs.theme.value_or("system");
}

void choose_workspace_theme(MirrorRecords& records, const std::optional<std::string>& active, const std::string& id) {
  core::Prefs& prefs = records.prefs;
  const std::string old = prefs.theme.value_or("system");
  // emplace skips ids that already have an entry, so only workspaces still following the default
  // are pinned to `old`.
  for (const core::Workspace& w : records.workspaces) prefs.workspace_themes.emplace(w.id, old);
  if (active) prefs.workspace_themes[*active] = id;
  prefs.theme = id;
}

}  // namespace mirvane::desktop
