// The agent panel of a main window, as plain C++ over the mirrored hub
// state: where it stands (workspace, device, project folder), the selected
// thread and the history of visited chats, the chat tabs of each project
// and workspace with the stack of closed tabs, the sidebar's sections and
// their activity, and the folders its selection works in. Its views and the
// window follow `changed`; what only the window can do arrives as
// `requests`. UI thread only. The panel reads the state through its reader;
// with a writer it also keeps its chat tabs, its sidebar section, thread
// titles and unread marks in that state, each write followed by
// `save_changes`.
#pragma once

#include "base/result.h"
#include "core/model/bots/bot_records.h"
#include "core/model/desktop_core/prefs.h"
#include "desktop/hub/signal.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/panel/panel_tasks.h"
#include "desktop/panel/sidebar_rows.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mirvane::desktop {

// The mirrored hub state, read for the moment of one call; none before the
// mirror holds one.
using MirrorStateRead = std::function<const MirrorState*()>;
// The same state for writing; none while there is nothing to write to.
using MirrorStateWrite = std::function<MirrorState*()>;

enum class SidebarSection : int { Projects = 0, Chats = 1, Bots = 2, Terminal = 3 };

struct SectionActivity {
  bool running = false;
  bool unread = false;
  bool operator==(const SectionActivity&) const = default;
};

// A device and the folder there (none: the device has none on record).
using RemoteLocation = std::pair<std::string, std::optional<std::filesystem::path>>;

// The tabs the header bar shows and the active one.
struct ChatTabEntries {
  std::vector<std::optional<uint64_t>> tabs;
  std::size_t active = 0;
  bool operator==(const ChatTabEntries&) const = default;
};

// Where a thread works: its device (none: this computer) and the folder
// there (none: not known here).
struct WorkFolder {
  std::optional<std::string> device;
  std::optional<std::filesystem::path> folder;
  bool operator==(const WorkFolder&) const = default;
};

// A chat tab's new title: trimmed and cut to 120 characters; none when
// nothing is left.
std::optional<std::string> chat_tab_rename_text(std::string_view text);

class AgentPanel {
 public:
  explicit AgentPanel(MirrorStateRead state);

  // Where the panel's writes go: the state its reader reads. Without one
  // the chat tabs live in the panel alone.
  void set_state_writer(MirrorStateWrite write);

  // Where the panel stands; its tab sets start from the preferences.
  void set_workspace(std::optional<std::string> workspace, std::optional<std::string> device);
  const std::optional<std::string>& active_workspace() const { return workspace_; }
  const std::optional<std::string>& active_device() const { return device_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  // Whether the active workspace's device is reached now (its dots show
  // only then) and whether it can host bots.
  void set_device_connected(bool connected) { device_connected_ = connected; }
  void set_bots_hostable(bool hostable) { bots_hostable_ = hostable; }

  std::optional<uint64_t> selected_thread() const { return selected_; }
  // The selected thread's record, when the state holds it.
  const core::Thread* selected_hub_thread() const;
  // The title of the scheduled task `id`; none when the state holds no
  // such task.
  std::optional<std::string> scheduled_task_title(const std::string& id) const;

  // Sidebar sections.
  SidebarSection effective_sidebar_tab() const;
  // The section has a tab: enabled in `sidebar_tabs` (Projects also when
  // nothing is; Bots only where bots are available).
  bool section_visible(SidebarSection section) const;
  // Picks a section (or the one shown in its place); a change is stored as
  // the preference "sidebar_tab".
  void set_sidebar_tab(SidebarSection section);
  // Shows or hides a section (the preference `sidebar_tabs`, saved); the
  // tab shown moves off a hidden one. Nothing when the change would leave
  // all four off.
  void set_sidebar_section(SidebarSection section, bool shown);
  bool bots_available() const;
  SectionActivity sidebar_section_activity(SidebarSection section) const;

  // The sidebar list's rows in the preferred layout; `terminal`: a
  // terminal workspace lists its pages.
  std::vector<SidebarRow> sidebar_rows(bool terminal) const;
  const SidebarListState& sidebar_list() const { return list_; }
  // A click on a row: a header folds its section (list layout), a project
  // row folds its threads, a More row lifts its cap, "archived" shows or
  // hides the archived threads, a thread row opens its thread (in a tab of
  // its own with `in_tab`).
  void activate_sidebar_row(const SidebarRow& row, bool in_tab);
  void toggle_section_collapsed(int section);
  void toggle_project_expanded(const std::filesystem::path& folder);
  void show_more_threads(const std::optional<std::string>& group, bool flat);
  void show_more_projects();
  void toggle_archived();
  // The project filter's choice (none: all projects), kept while the panel
  // lives: a folder picked is unfolded, the flat list shows its first
  // threads again.
  void pick_project(std::optional<std::filesystem::path> folder);
  // The filter's project order and display mode, stored as preferences.
  void set_project_sort(core::ProjectSort sort);
  void set_flat_project_threads(bool flat);
  // Opens a thread through the current chat tabs: into its tab when it
  // belongs to the workspace and folder shown, else into the empty active
  // tab or a new one after it.
  void open_thread_in_tab(uint64_t id);
  // Sidebar menu operations. Archiving takes the thread out of every tab
  // set (the selection moves to the current set's active tab); unarchiving
  // only clears the mark. Both are stored.
  void set_thread_archived(uint64_t id, bool archived);
  // Asks before a conversation is deleted (`RemoveThread`, sent only after
  // the user's "Delete"); a group member or an unknown id is ignored.
  void confirm_delete_thread(uint64_t id);
  // Asks before a folder leaves the shown workspace's project list.
  void confirm_remove_project(const std::filesystem::path& folder);
  // Takes the folder out of the workspace's projects (listed as removed):
  // the pick and the expansion forget it; on this computer the "projects"
  // preference drops it and the panel leaves it when it is shown; another
  // device's workspace forgets it as that device's folder and is sent
  // there. An unknown workspace changes nothing.
  void remove_project_from_workspace(const std::optional<std::string>& workspace,
                                     const std::filesystem::path& folder);
  // Starts an empty conversation in the folder (none: a chat of no
  // project): on another device the folder joins the shown workspace and
  // is remembered as that device's; here it becomes the panel's folder.
  void new_thread_in_folder(std::optional<std::filesystem::path> folder);
  // Asks the window to open the folder in an editor window on the panel's
  // device.
  void open_in_editor(const std::filesystem::path& folder);
  // Asks the window for the project dialog (none: a new project).
  void open_project_dialog(std::optional<std::filesystem::path> folder);
  // The project dialog's answers, applied to the shown workspace and
  // stored; a workspace of another device is also sent there. A new
  // project is refused, changing nothing, when `device` is no longer the
  // panel's; else its folder goes first in the workspace's projects (and,
  // on this computer, in the "projects" preference), the Projects section
  // shows and the folder becomes the panel's. A name equal to the folder's
  // own name is not stored.
  base::Status create_project(std::string name, std::filesystem::path folder, std::optional<std::string> device);
  // The edited project's icon (none removes it) and name.
  void save_project(const std::filesystem::path& folder, std::string name, std::optional<core::ProjectIcon> icon);
  // Puts a question to the user; `confirmed` runs after the confirming
  // answer only, and does nothing once the panel is gone.
  std::function<void(const ConfirmPrompt& prompt, std::function<void()> confirmed)> confirm;

  // Threads whose running turn is being stopped.
  void set_stopping(uint64_t id, bool stopping);
  bool is_stopping(uint64_t id) const { return stopping_.count(id) > 0; }
  const std::unordered_set<uint64_t>& stopping() const { return stopping_; }
  // Threads of other devices whose transcript is not held here (the
  // mirror's set).
  void set_unloaded_reader(std::function<const std::unordered_set<uint64_t>*()> unloaded) {
    unloaded_ = std::move(unloaded);
  }
  // Asks the service for the transcript of a thread of another device
  // (for a group chat there: of its members not loaded yet), marking them
  // loading. An earlier failure is retried only with `force`; with it a
  // loaded remote thread is fetched afresh. Sent through `load_thread`.
  void request_remote_thread(uint64_t id, bool force);
  std::function<void(uint64_t thread)> load_thread;

  // Workspaces. A new one is appended to the state's list and stored, not
  // shown; `device` is its device's id and display name (none: this one).
  // A workspace of another device is also sent there (`push_workspace`).
  std::string create_workspace(std::string title, std::optional<std::string> icon,
                               std::optional<std::pair<std::string, std::string>> device);
  // Renames a workspace and sets its icon (none removes it).
  void update_workspace(const std::string& id, std::string title, std::optional<std::string> icon);
  // Shows another workspace here: its device becomes the panel's (and the
  // "machine" preference), its chat tabs the current ones, its active tab
  // the selection. A workspace another window shows is raised there
  // instead (`raise_window_showing`); an unknown id changes nothing.
  void switch_workspace(const std::string& id);
  // Another window shows the workspace: it was brought to the front.
  std::function<bool(const std::string& workspace)> raise_window_showing;
  // Sends a workspace record to its device.
  std::function<void(const core::Workspace& workspace)> push_workspace;

  // What the selection is and where it works.
  std::optional<core::Bot> selected_thread_bot() const;
  std::optional<RemoteLocation> remote_location() const;
  // On which device and in which folder thread `id` works, so that the
  // paths its agent printed are shortened, resolved and opened there: a
  // project thread's project (mapped into its worktree), a bot or group
  // chat's folder, a group member's own project or its chat's folder. A
  // thread the state does not hold yet works where a new one would (the
  // panel's device and project folder). Reads only: nothing is made on
  // disk, and every miss (a parent gone, another device's bot folder not
  // looked up yet) is an absent folder.
  WorkFolder thread_work_folder(uint64_t id) const;
  // The folder the selected thread of this computer works in, which the
  // window's file tree and git follow: a local bot's or a group chat's
  // folder (made when missing, unless the chat names its own), or the
  // project mapped into the thread's worktree when that exists. Nothing
  // for another device's thread, a cloud bot's chat or any other thread.
  std::optional<std::filesystem::path> thread_work_folder() const;
  std::optional<std::filesystem::path> active_folder(const core::Thread* thread) const;

  // The theme chosen for the active workspace, or none.
  std::optional<std::string> workspace_theme() const;

  // Makes `folder` the current project (its tab set becomes current).
  void open_project_folder(std::optional<std::filesystem::path> folder);
  // Opens a thread the state holds and may open: records the visit, puts it
  // into the tabs, marks it read here and asks the window for its project.
  void open_thread(uint64_t id);
  void history_back();
  void history_forward();
  const std::vector<uint64_t>& history() const { return history_; }
  std::size_t history_cursor() const { return cursor_; }
  bool can_go_back() const { return cursor_ > 0; }
  bool can_go_forward() const { return cursor_ + 1 < history_.size(); }
  // A chat tab's committed rename: the thread's title, stored.
  void rename_thread(uint64_t id, std::string title);
  // Drops a removed thread from the history and the selection.
  void threads_removed(const std::vector<uint64_t>& ids);

  // Chat tabs of the current folder and workspace.
  const core::TabSet* current_chat_tabs() const;
  // The current set's tabs, or the selection alone when there is no set.
  ChatTabEntries chat_tab_entries() const;
  core::TabSet& chat_tab_set_mut();
  const std::vector<core::TabSet>& tab_sets() const;
  const std::vector<uint64_t>& closed_tabs() const { return closed_tabs_; }
  void select_chat_tab(std::size_t index);
  // A window's start: with nothing selected, the stored active tab of the
  // current set shows its thread.
  void show_stored_active_tab();
  void new_chat_tab();
  void close_chat_tab(std::size_t index);
  void close_other_chat_tabs(std::size_t index);
  void close_chat_tabs_to_right(std::size_t index);
  void reopen_closed_chat_tab();
  // NextTab and PrevTab (+1, -1), wrapping round.
  void cycle_chat_tabs(int64_t step);
  void select_last_chat_tab();
  // Opens the active tab's thread, or clears the selection for an empty
  // tab; then stores the tab sets.
  void activate_chat_tab();

  // Background tasks: what they run (none: nothing starts) and the
  // caches they fill; every store raises `cache_revision` and `changed`.
  void set_jobs(PanelJobs jobs);
  const PanelCaches& caches() const { return caches_; }
  // This computer's copy of an image of `device`: none while it is being
  // made or after it failed; a path not asked for before starts its copy.
  std::optional<std::filesystem::path> device_image_local_copy(const std::string& device, const std::string& path);
  // The known modification times of `paths` on `device`, in order (absent
  // while unknown); paths not asked for before are probed in one task.
  std::vector<std::optional<uint64_t>> device_file_mtimes(const std::string& device,
                                                          const std::vector<std::string>& paths);
  // The bot's folder on `device`: none while unknown or when the lookup
  // failed; a bot not asked for before starts its lookup.
  std::optional<std::filesystem::path> device_bot_folder(const std::string& device, const std::string& bot);
  // The same from the cache alone: nothing is started.
  std::optional<std::filesystem::path> cached_bot_work_dir(const std::string& device, const std::string& bot) const;
  // A connector card without an icon: its avatar is fetched, once per
  // connector while the panel lives; `change_counter` rises when it came.
  void request_connector_avatar(const std::string& name, const std::string& url);
  // A turn ended: the transcript's copies and file times are made again as
  // it draws; copies still being made are kept.
  void clear_turn_caches();
  void store_bot_folder(const PanelTaskKey& key, std::optional<std::filesystem::path> result);
  void store_image_copy(const PanelTaskKey& key, std::optional<std::filesystem::path> result);
  // One time per path in step, up to the shorter list.
  void store_file_mtimes(const std::string& device, const std::vector<std::string>& paths,
                         const std::vector<std::optional<uint64_t>>& times);

  Signal<AgentPanelRequest> requests;
  Signal<> changed;
  // Sends what the panel wrote into the state to the service (the tab
  // sets at each activation, the section, a title).
  std::function<void()> save_changes;
  // Sends an action whose reply does not matter (`Read`).
  std::function<void(base::codec::Value)> act_discarding;
  // The composer is focused after an empty tab is shown.
  std::function<void()> focus_composer;
  // Opens a bot's chat through the service (`BotChat`), then its thread.
  std::function<void(const std::string& bot)> open_bot_chat;

 private:
  // Threads the panel opens: in the state and not a group member.
  bool can_open(uint64_t id) const;
  // The state for writing, when there is a writer and a state.
  MirrorState* writable() const;
  // Where the tab sets live: the state's "tabs" with a writer, else the
  // panel's own copy.
  std::vector<core::TabSet>& tab_store();
  void save();
  void show_thread(uint64_t id);
  void notify();
  void await_connector_avatar(std::string name, std::string url);
  void await_bot_folder(std::string device, std::string bot, PanelTaskKey key);
  void await_image_copy(std::string device, std::string path, PanelTaskKey key);
  void await_file_mtimes(std::string device, std::vector<std::string> paths);

  MirrorStateRead state_;
  MirrorStateWrite write_;
  std::optional<std::string> workspace_;
  std::optional<std::string> device_;
  std::optional<std::filesystem::path> folder_;
  bool device_connected_ = true;
  bool bots_hostable_ = true;
  std::optional<SidebarSection> sidebar_tab_;
  SidebarListState list_;
  std::unordered_set<uint64_t> stopping_;
  std::function<const std::unordered_set<uint64_t>*()> unloaded_;
  std::optional<uint64_t> selected_;
  std::vector<uint64_t> history_;
  std::size_t cursor_ = 0;
  std::vector<core::TabSet> tab_sets_;
  bool tabs_loaded_ = false;
  std::vector<uint64_t> closed_tabs_;
  PanelJobs jobs_;
  PanelCaches caches_;
  // Held while the panel lives: a confirmation answered later checks it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The section name stored in the preference `sidebar_tab`.
std::string_view sidebar_section_name(SidebarSection section);
std::optional<SidebarSection> sidebar_section_named(std::string_view name);

// The theme chosen for `workspace` in `state`, or none (no state, no
// workspace, no theme of its own).
std::optional<std::string> workspace_theme_in(const MirrorState* state, const std::optional<std::string>& workspace);

}  // namespace mirvane::desktop
