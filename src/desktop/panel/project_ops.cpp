// The agent panel's operations behind the project dialog (a new project
// and an edited one) and the project filter's stored choices.
#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/panel/agent_panel.h"

#include <algorithm>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

// Compares every key as a path, because the map is keyed by text and one folder may be written
// "/src/web" or "/src/web/"; erasing by text could leave a second entry behind.
template <class Map>
void erase_folder_key(Map& map, const fs::path& folder) {
  std::erase_if(map, [&](const auto& kv) { return same_path(fs::path(kv.first), folder); });
}

// The name is kept only when it is not the folder's own.
void store_project_name(core::Workspace& ws, const fs::path& folder, std::string name) {
  // The old entry goes even when no new one follows: naming "/src/web" just "web" removes a stored
  // "Web".
  erase_folder_key(ws.project_names, folder);
  if (name != core::folder_display_name(folder)) ws.project_names[folder.string()] = std::move(name);
}

}  // namespace

base::Status AgentPanel::create_project(std::string name, fs::path folder, std::optional<std::string> device) {
  // Checked before anything is changed, so a refusal leaves the store, the preferences and the
  // open folder as they were.
  if (device != device_)
    return base::Error(
        core::i18n_translate_owned("The project was not created: this window now works on another device."));
  MirrorState* s = writable();
  core::Workspace* ws = nullptr;
  if (s && workspace_)
    for (auto& w : s->store.workspaces)
      if (w.id == *workspace_) ws = &w;
  if (ws) {
    core::workspace_add_project(*ws, folder);
    store_project_name(*ws, folder, std::move(name));
  }
  if (s) {
    // Another device keeps one remembered folder, replaced each time; this computer keeps a list,
    // newest first, in which a folder stands once however it is written.
    if (device_) {
      s->store.prefs.remote_dirs[*device_] = folder;
    } else {
      auto& listed = s->store.prefs.projects;
      std::erase_if(listed, [&](const fs::path& f) { return same_path(f, folder); });
      listed.insert(listed.begin(), folder);
    }
  }
  // Comes after the project and its name are stored, so the pushed copy holds both.
  if (ws && ws->device && push_workspace) push_workspace(*ws);
  // Must precede the notify below, so that whoever redraws finds the new name.
  if (s) core::project_names_refresh(s->store.workspaces);
  save();
  set_sidebar_tab(SidebarSection::Projects);
  if (!device_ && !same_path(folder_, folder)) {
    AgentPanelRequest request(AgentPanelRequestKind::SetProject);
    // Copied, because `folder` is moved away when it is opened below.
    request.path = folder;
    requests.notify(request);
    open_project_folder(std::move(folder));
  }
  notify();
  return base::ok_status();
}

void AgentPanel::save_project(const fs::path& folder, std::string name, std::optional<core::ProjectIcon> icon) {
  MirrorState* s = writable();
  core::Workspace* ws = nullptr;
  if (s && workspace_)
    for (auto& w : s->store.workspaces)
      if (w.id == *workspace_) ws = &w;
  // A workspace is found only through `s`, so past this line `s` is not null either.
  if (!ws) return;
  erase_folder_key(ws->project_icons, folder);
  // Without an icon the erase above stands, which is how an edit removes one.
  if (icon) ws->project_icons[folder.string()] = std::move(*icon);
  store_project_name(*ws, folder, std::move(name));
  if (ws->device && push_workspace) push_workspace(*ws);
  core::project_names_refresh(s->store.workspaces);
  save();
  notify();
}

void AgentPanel::set_project_sort(core::ProjectSort sort) {
  // Without writable state the choice is not stored, but the save and the notify still run.
  if (MirrorState* s = writable()) s->store.prefs.project_sort = sort;
  save();
  notify();
}

void AgentPanel::set_flat_project_threads(bool flat) {
  if (MirrorState* s = writable()) s->store.prefs.flat_project_threads = flat;
  save();
  notify();
}

}  // namespace mirvane::desktop
