// The agent panel's operations behind the sidebar's menus: archive,
// delete, remove a project, a new thread in a folder, open in an editor.
#include "core/model/i18n/i18n.h"
#include "core/model/desktop_core/chat_tabs.h"
#include "core/model/threads/labels.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/panel/agent_panel.h"

#include <algorithm>

namespace mirvane::desktop {

namespace fs = std::filesystem;
namespace codec = base::codec;

// Sets the mark on the thread and, when archiving, closes its tabs in every stored set.
// Unarchiving only clears the mark, so no tab comes back. Saving and notifying come last, once
// tabs and selection agree.
void AgentPanel::set_thread_archived(uint64_t id, bool archived) {
  MirrorState* s = writable();
  core::Thread* t = s ? mirror_thread(*s, id) : nullptr;
  if (t) t->settled = archived;
  if (archived) {
    for (auto& set : tab_store()) {
      // Walks backwards because closing a tab can shift the ones after it; the indexes still to
      // visit stay valid. The test is made before the decrement takes effect, so an unsigned i
      // stops cleanly at zero.
      for (std::size_t i = set.tabs.size(); i-- > 0;)
        if (set.tabs[i] == id) (void)core::chat_tabs_close_tab(set, i);
      core::chat_tabs_normalize(set);
    }
    // Must follow the closing loop, since it reads the active tab that is left. A blank tab or an
    // out-of-range active index gives no selection.
    if (selected_ == id) {
      const core::TabSet& set = chat_tab_set_mut();
      selected_ = set.active < set.tabs.size() ? set.tabs[set.active] : std::nullopt;
    }
  }
  save();
  notify();
}

// Only asks and, once confirmed, sends a RemoveThread action. The local thread stays in the store
// until the service reports it gone.
void AgentPanel::confirm_delete_thread(uint64_t id) {
  const MirrorState* s = state_();
  const core::Thread* t = s ? mirror_thread(*s, id) : nullptr;
  if (!t || t->member_of || !confirm) return;
  // A plain chat of this computer has a folder of its own that goes too.
  const bool plain = !t->project && !t->machine && !t->bot && !t->group;
  ConfirmPrompt prompt(
      core::i18n_translate_fmt("Delete \u201c{title}\u201d?", {{"title", t->title}}),
      core::i18n_translate_owned(plain ? "The conversation is removed for good, with its folder and the files made in it. "
                                         "To hide it but keep them, archive it instead."
                                       : "The conversation is removed for good. To hide it but keep it, archive it instead."),
      core::i18n_translate_owned("Delete"));
  // The answer may come after the panel is destroyed, so the weak pointer is tested before any
  // member is touched. The id is captured instead of the thread pointer, which might not outlive
  // the wait.
  confirm(prompt, [this, alive = std::weak_ptr<int>(alive_), id] {
    if (alive.expired() || !act_discarding) return;
    codec::Value pair = codec::Value::array();
    pair.push_back(codec::Value(id));
    pair.push_back(codec::Value(true));
    codec::Value action = codec::Value::object();
    action.set("RemoveThread", std::move(pair));
    act_discarding(std::move(action));
  });
}

void AgentPanel::confirm_remove_project(const fs::path& folder) {
  if (!confirm) return;
  ConfirmPrompt prompt(
      core::i18n_translate_fmt("Remove \u201c{name}\u201d?", {{"name", core::project_display_name(folder)}}),
      core::i18n_translate_owned(
          "The folder and its conversations are kept. Add the folder again to restore it to the project list."),
      core::i18n_translate_owned("Remove"));
  // The workspace is captured when the question is asked, so switching to another one before
  // answering does not redirect the removal.
  confirm(prompt, [this, alive = std::weak_ptr<int>(alive_), workspace = workspace_, folder] {
    if (!alive.expired()) remove_project_from_workspace(workspace, folder);
  });
}

// Removes the folder from the workspace, then from whatever else remembers it. A missing or
// unknown workspace returns before anything is changed or saved.
void AgentPanel::remove_project_from_workspace(const std::optional<std::string>& workspace, const fs::path& folder) {
  MirrorState* s = writable();
  if (!s || !workspace) return;
  auto ws = std::find_if(s->store.workspaces.begin(), s->store.workspaces.end(),
                         [&](const core::Workspace& w) { return w.id == *workspace; });
  if (ws == s->store.workspaces.end()) return;
  core::workspace_remove_project(*ws, folder);
  // The expanded and picked projects belong to the workspace on show, so they are touched only
  // when that is the one being changed.
  const bool shown = workspace == workspace_;
  if (shown) {
    std::erase_if(list_.expanded_projects, [&](const fs::path& f) { return same_path(f, folder); });
    if (list_.picked_project && same_path(*list_.picked_project, folder)) list_.picked_project.reset();
  }
  bool leave = false;
  // A workspace without a device uses this computer's project list. One with a device has its
  // remembered folder cleared, and only if it is this folder, and is then pushed.
  if (!ws->device) {
    std::erase_if(s->store.prefs.projects, [&](const fs::path& f) { return same_path(f, folder); });
    leave = shown && folder_ && same_path(*folder_, folder);
  } else {
    auto& dirs = s->store.prefs.remote_dirs;
    if (auto it = dirs.find(*ws->device); it != dirs.end() && same_path(it->second, folder)) dirs.erase(it);
    if (push_workspace) push_workspace(*ws);
  }
  save();
  // Leaves the folder only after the removal is saved. The request carries no path, which stands
  // for no project.
  if (leave) {
    requests.notify(AgentPanelRequest(AgentPanelRequestKind::SetProject));
    open_project_folder(std::nullopt);
  }
  notify();
}

// On another device, the folder is added to the workspace and remembered for that device, and the
// local folder is left alone. On this computer, the panel switches folder first if it differs.
// Both ways end in a new blank tab.
void AgentPanel::new_thread_in_folder(std::optional<fs::path> folder) {
  if (device_) {
    if (MirrorState* s = writable()) {
      if (folder) {
        if (workspace_)
          for (auto& w : s->store.workspaces)
            if (w.id == *workspace_) core::workspace_add_project(w, *folder);
        s->store.prefs.remote_dirs[*device_] = *folder;
      } else {
        s->store.prefs.remote_dirs.erase(*device_);
      }
      save();
    }
  } else if (!same_path(folder_, folder)) {
    AgentPanelRequest request(AgentPanelRequestKind::SetProject);
    // Copied here because the folder is moved away two lines below.
    request.path = folder;
    requests.notify(request);
    open_project_folder(std::move(folder));
  }
  set_sidebar_tab(folder_ ? SidebarSection::Projects : SidebarSection::Chats);
  new_chat_tab();
}

void AgentPanel::open_in_editor(const fs::path& folder) {
  AgentPanelRequest request(AgentPanelRequestKind::OpenFolderInEditor);
  request.path = folder;
  // Tells the listener which device the path belongs to; it is empty for this computer.
  request.device = device_;
  requests.notify(request);
}

void AgentPanel::open_project_dialog(std::optional<fs::path> folder) {
  AgentPanelRequest request(AgentPanelRequestKind::OpenProjectDialog);
  request.path = std::move(folder);
  request.device = device_;
  requests.notify(request);
}

}  // namespace mirvane::desktop
