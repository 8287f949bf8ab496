// The main window's Project Overview: what the popover reads of the window
// (selection, location, project folder, agent row) and what its rows do
// here (dialogs, Settings pages, side surfaces, the editor window, the
// access level).
#include "desktop/shell/workspace.h"

#include "core/links/remote/local_device_name.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_paths.h"
#include "desktop/bots/bot_dialogs.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/integrations/im_channel_dialog.h"
#include "desktop/overview/overview_im_target.h"
#include "desktop/overview/overview_panel.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/shell/chat_avatars.h"
#include "desktop/shell/header_bar.h"
#include "desktop/tasks/tasks_page.h"

#include <QApplication>
#include <QToolButton>

#include <charconv>

namespace mirvane::desktop {

namespace {

// Reads the whole of `arg` as a decimal id. from_chars skips no spaces and takes no sign for an
// unsigned type, and the end check refuses trailing text: "42" gives 42, while "", "-1", "42x" and
// a number too big for 64 bits give nothing.
std::optional<uint64_t> thread_arg(const std::string& arg) {
  uint64_t id = 0;
  auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), id);
  if (ec != std::errc() || end != arg.data() + arg.size()) return std::nullopt;
  return id;
}

}  // namespace

// Closes the panel if it is on screen; one that is hidden or not made yet is shown at `anchor`
// instead.
void Workspace::toggle_overview(QWidget* anchor) {
  if (overview_ && overview_->isVisible()) {
    overview_->close_overview();
    return;
  }
  ensure_overview()->show_for(anchor);
}

bool Workspace::show_overview_model_picker() {
  return ensure_overview()->show_model_picker(header_ ? header_->overview_button() : nullptr);
}

// Makes the panel on the first call and hands back the same one later. The hooks are given over
// once, so they read the window's members each time they run and a new selection or folder needs
// no new panel.
OverviewPanel* Workspace::ensure_overview() {
  if (!overview_) {
    OverviewHooks hooks;
    hooks.state = [this] { return state_ ? state_() : nullptr; };
    hooks.inputs = [this] {
      OverviewInputs in;
      in.selected_thread = panel_->selected_thread();
      in.active_workspace = panel_->active_workspace();
      WorkFolder at = folder_location_of(follow_, folder_);
      in.device = std::move(at.device);
      in.folder = std::move(at.folder);
      // A remote location decides this alone: one that has a device but no folder gives false,
      // even when `work_folder` is set.
      in.own_folder = follow_.remote_location ? follow_.remote_location->second.has_value()
                                              : follow_.work_folder.has_value();
      in.project_folder = panel_->active_folder(panel_->selected_hub_thread());
      // Without a state, `agent_row` keeps its default.
      if (const MirrorState* s = state_ ? state_() : nullptr)
        in.agent_row = agent_row_state(*s, in.selected_thread, panel_->active_device());
      in.local_device_name = core::local_device_name();
      return in;
    };
    hooks.act = [this](base::codec::Value action) { act_reported(std::move(action)); };
    hooks.run = [this](const OverviewRow& row) { return run_overview_row(row); };
    // The editor of a new or chosen task is the Scheduled tasks page's own.
    hooks.open_tasks_settings = [this](const std::optional<std::string>& device, const OverviewTasksOpening& then) {
      // List needs just the page, and every kind but NewForThread names an existing task to edit.
      if (then.kind == OverviewTasksOpening::Kind::List) return open_tasks_settings(device);
      if (then.kind != OverviewTasksOpening::Kind::NewForThread) return open_task_editor(device, then.task);
      // The page is opened first because the lookup below searches windows for it. If none turns
      // up, Settings stays open without the new task.
      open_tasks_settings(device);
      if (TasksPage* page = shown_tasks_page()) page->model().open_new_task(then.thread);
    };
    hooks.now = [] { return int64_t(core::unix_now()); };
    // The header is captured when the panel is made. QPointer turns null if the header is
    // destroyed first, and a late call then does nothing.
    hooks.open_changed = [header = QPointer<HeaderBar>(header_)](bool open) {
      if (header) header->show_overview_open(open);
    };
    hooks.model_picker = [this] { return &composer_->picker(); };
    hooks.group_members = [this](const core::Chat& chat) {
      const MirrorState* s = state_ ? state_() : nullptr;
      return s ? group_avatar_members(*s, chat) : std::vector<StackMember>();
    };
    overview_ = new OverviewPanel(*kit_, std::move(hooks), git_, this);
  }
  return overview_;
}

void Workspace::open_tasks_settings(const std::optional<std::string>& device) {
  if (open_settings_) open_settings_(SettingsPage::ScheduledTasks, device, std::nullopt);
}

// Looks in this window first, then in the active one, which finds a page that sits in another
// window. Null when neither holds one.
TasksPage* Workspace::shown_tasks_page() const {
  TasksPage* page = find_tasks_page(window());
  return page ? page : find_tasks_page(QApplication::activeWindow());
}

// Opens Settings before looking for the page; the task is edited only if the page is found.
void Workspace::open_task_editor(const std::optional<std::string>& device, const std::string& task) {
  open_tasks_settings(device);
  if (TasksPage* page = shown_tasks_page()) page->model().edit_task(task);
}

void Workspace::open_workspace_settings() {
  if (open_settings_) open_settings_(SettingsPage::Workspaces, panel_->active_device(), std::nullopt);
}

// True means the click was dealt with here, even where a missing handler made it do nothing. False
// leaves it to the caller; the surface rows pass on the host's own answer.
bool Workspace::run_overview_row(const OverviewRow& row) {
  // Parsed for every row, though only the group dialog needs it; an `arg` that is a name or a path
  // just gives nothing here.
  const std::optional<uint64_t> thread = thread_arg(row.arg);
  switch (row.click) {
    case OverviewClick::None:
    case OverviewClick::ShowPermissions:
    case OverviewClick::OpenModelPicker:
    case OverviewClick::Back:
      return false;
    case OverviewClick::OpenBotDialog:
      if (bot_dialogs_) bot_dialogs_->open_bot_dialog(row.arg);
      return true;
    case OverviewClick::OpenGroupDialog:
      if (bot_dialogs_ && thread) bot_dialogs_->open_group_dialog(*thread);
      return true;
    case OverviewClick::OpenBotImChannels:
    case OverviewClick::OpenGroupImChannels:
      // A bot or group the state no longer knows opens nothing.
      if (const MirrorState* s = state_ ? state_() : nullptr)
        if (auto target = overview_im_target(*s, row)) open_service_im_channel_dialog(window(), std::move(*target));
      return true;
    case OverviewClick::OpenAgentSettings:
      if (open_settings_) open_settings_(SettingsPage::Agents, panel_->active_device(), std::nullopt);
      return true;
    case OverviewClick::OpenWorkspaceSettings:
      open_workspace_settings();
      return true;
    case OverviewClick::OpenProjectInEditor: {
      AgentPanelRequest open(AgentPanelRequestKind::OpenFolderInEditor);
      // Set for a remote location only; otherwise the request keeps its default device.
      if (follow_.remote_location) open.device = follow_.remote_location->first;
      open.path = std::filesystem::path(row.arg);
      handle_panel_request(open);
      return true;
    }
    case OverviewClick::ShowFolderSurface:
      // Synced first because the host opens from its own context: the row's `arg` is not passed
      // on.
      sync_with_agent_panel();
      return surfaces_->open_files_or_terminal();
    case OverviewClick::ShowFiles:
    case OverviewClick::ShowTerminal:
    case OverviewClick::ShowDiff:
      sync_with_agent_panel();
      // These strings are the host's names for its kinds; "diff" is also what the Git panel action
      // toggles.
      return surfaces_->open_kind(row.click == OverviewClick::ShowFiles      ? "files"
                                  : row.click == OverviewClick::ShowTerminal ? "terminal"
                                                                             : "diff");
    case OverviewClick::SetAccess:
      set_access(row.arg);
      return true;
  }
  return false;
}

}  // namespace mirvane::desktop
