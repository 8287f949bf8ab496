// The agent panel's workspace operations: create, rename, switch.
#include "desktop/panel/agent_panel.h"

#include "core/model/desktop_core/chat_tabs.h"
#include "core/model/lookup/workspace_lookup.h"

namespace mirvane::desktop {

// Adds the workspace without showing it; the caller can pass the returned id to switch_workspace.
std::string AgentPanel::create_workspace(std::string title, std::optional<std::string> icon,
                                         std::optional<std::pair<std::string, std::string>> device) {
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  if (device) {
    device_id = device->first;
    device_name = device->second;
  }
  core::Workspace ws = core::workspace_new(std::move(title), std::move(icon), device_id, device_name);
  // The id is copied, and the record pushed, before `ws` is moved into the store and left
  // unspecified.
  std::string id = ws.id;
  if (device_id && push_workspace) push_workspace(ws);
  if (MirrorState* s = writable()) {
    s->store.workspaces.push_back(std::move(ws));
    save();
  }
  notify();
  return id;
}

void AgentPanel::update_workspace(const std::string& id, std::string title, std::optional<std::string> icon) {
  MirrorState* s = writable();
  core::Workspace* ws = nullptr;
  if (s)
    for (auto& w : s->store.workspaces)
      if (w.id == id) ws = &w;
  if (ws) {
    ws->title = std::move(title);
    ws->icon = std::move(icon);
    // Pushed after the edit, so the device receives the new title and icon.
    if (ws->device && push_workspace) push_workspace(*ws);
  }
  save();
  notify();
}

void AgentPanel::switch_workspace(const std::string& id) {
  // A true answer means another window already shows `id`, so this panel keeps its workspace.
  // Selecting the current workspace again skips the question and goes on to refresh the selection.
  if (workspace_ != id && raise_window_showing && raise_window_showing(id)) return;
  const MirrorState* s = state_();
  const core::Workspace* ws = s ? core::snapshot_find_by_id(s->store.workspaces, id) : nullptr;
  // Leaving here for an unknown id keeps the panel and preferences untouched.
  if (!ws) return;
  // These must be set before the tabs are fetched below, which are those of the active workspace.
  workspace_ = id;
  device_ = ws->device;
  if (MirrorState* w = writable()) {
    w->store.prefs.machine = device_;
    w->store.prefs.active_workspace = workspace_;
  }
  save();
  // The new workspace's tabs: its active tab is the selection, unless its
  // thread now belongs to another workspace.
  core::TabSet& set = chat_tab_set_mut();
  // An active index past the end counts as an empty tab, for example 2 with two tabs.
  const std::optional<uint64_t> tab = set.active < set.tabs.size() ? set.tabs[set.active] : std::nullopt;
  const core::Thread* t = tab ? mirror_thread(*s, *tab) : nullptr;
  if (t) {
    const core::Workspace* home = core::snapshot_thread_workspace(s->store.workspaces, *t);
    if (!home || home->id != id) {
      if (effective_sidebar_tab() == SidebarSection::Terminal)
        set_sidebar_tab(folder_ ? SidebarSection::Projects : SidebarSection::Chats);
      // The stale tab is kept and an empty one becomes active: {1} turns into {1, none}.
      core::chat_tabs_new_tab(chat_tab_set_mut());
    }
    activate_chat_tab();
    return;
  }
  // An empty tab clears the selection; a thread gone from the state stays.
  if (!tab) selected_.reset();
  else selected_ = tab;
  save();
  notify();
}

}  // namespace mirvane::desktop
