/*
 * Chooses a main window's workspace and starting folder from the mirrored state, which it only
 * reads. window_workspace tries the requested id, then pick_unshown_workspace, then the active
 * preference. initial_folder takes a workspace id and weighs the last project against that
 * workspace's project lists, testing folders on disk at the time of the call.
 */
#include "desktop/shell/window_choice.h"

#include <algorithm>
#include <system_error>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

// The pointer leads into the state's own list, so it holds only while that list is unchanged.
const core::Workspace* workspace_by_id(const MirrorState& state, const std::string& id) {
  for (const auto& w : state.store.workspaces)
    if (w.id == id) return &w;
  return nullptr;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool dir_exists(const fs::path& p) {
  // With an error code the test does not throw; a path that can't be read counts as no directory.
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool lists_path(const std::vector<fs::path>& paths, const fs::path& p) {
  // path's == compares component by component.
  return std::find(paths.begin(), paths.end(), p) != paths.end();
}

std::optional<fs::path> first_directory(const std::vector<fs::path>& paths) {
  for (const auto& p : paths)
    if (dir_exists(p)) return p;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> window_workspace(const MirrorState& state, const std::optional<std::string>& requested,
                                            const std::vector<std::string>& shown) {
  if (requested && workspace_by_id(state, *requested)) return requested;
  if (auto pick = pick_unshown_workspace(state, shown)) return pick;
  // Reached when shown covers every workspace or there are none; the id is not looked up, so it
  // may be unset or name no workspace.
  return state.store.prefs.active_workspace;
}

std::vector<std::string> workspaces_for_pref_ids(const MirrorState& state) {
  std::vector<std::string> ids;
  for (const auto& id : state.store.prefs.windows)
    if (workspace_by_id(state, id)) ids.push_back(id);
  return ids;
}

std::optional<std::string> pick_unshown_workspace(const MirrorState& state,
                                                  const std::vector<std::string>& shown) {
  const auto& active = state.store.prefs.active_workspace;
  if (active && workspace_by_id(state, *active) && !contains(shown, *active)) return active;
  for (const auto& w : state.store.workspaces)
    if (!contains(shown, w.id)) return w.id;
  return std::nullopt;
}

std::optional<fs::path> initial_folder(const MirrorState& state,
                                       const std::optional<std::string>& workspace_id) {
  const core::Workspace* w = workspace_id ? workspace_by_id(state, *workspace_id) : nullptr;
  const auto& last = state.store.prefs.last_project;
  const bool last_usable =
      last && dir_exists(*last) && !(w && lists_path(w->removed_projects, *last));
  if (last_usable) {
    // An id that names no workspace ends up here too, just like no id.
    if (!w) return last;
    // A workspace with a device gets no folder, even if the last project exists on this disk.
    if (w->device) return std::nullopt;
    if (w->projects.empty() || lists_path(w->projects, *last)) return last;
    if (auto first = first_directory(w->projects)) return first;
    // None of the workspace's projects is a directory here, so the last project serves although it
    // is not listed.
    return last;
  }
  if (!w || w->device) return std::nullopt;
  return first_directory(w->projects);
}

}  // namespace mirvane::desktop
