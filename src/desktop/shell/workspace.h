// The content of a main window: the sidebar, the centre column with the
// header bar over the conversation column (or the terminal workspace when
// the sidebar shows the Terminal section), the dividers between them and
// the window's own buttons. It owns the window's agent panel, follows its
// selection (work folder, device, bot or group chat), names the window
// after the project and keeps that folder's git facts fresh. The composer
// below the conversation sends to the selected thread or starts a new one.
#pragma once

#include "desktop/composer/queued_prompts.h"
#include "desktop/hub/hub.h"
#include "desktop/hub/hub_connection.h"
#include "desktop/hub/hub_requests.h"
#include "desktop/bots/bot_chat_open.h"
#include "desktop/bots/bot_dialogs.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/svg_image.h"
#include "desktop/panel/remote_device_notice.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/panel/frame_widths.h"
#include "desktop/panel/git_poller.h"
#include "desktop/panel/search_palette.h"
#include "desktop/panel/workspace_follow.h"
#include "desktop/settings/settings_pages.h"
#include "desktop/surfaces/side_tabs_keeper.h"
#include "desktop/surfaces/surface_host.h"
#include "desktop/theme/theme_build.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QDialog;
class QFileDialog;
class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QVBoxLayout;

namespace mirvane::desktop {

struct MirrorState;

enum class IntegrationsTab : uint8_t;

class CardViews;
class TasksPage;

class ComposerWidget;
class ProjectPickerPopover;
class ProjectFilterPopover;
struct FolderPickerOps;
class WorkspacePusher;
class WorkspacePushNotice;
struct HubMirror;
class ConversationView;
class BotConversationView;
class HeaderBar;
class OverviewPanel;
struct OverviewRow;
class PanelDividerHandle;
class SearchPaletteView;
class WorkspaceMenuView;
struct WorkspaceMenuEvent;
class SidebarView;
class SurfaceHostView;
class TerminalWorkspaceView;
class AvailableUpdate;
class UpdateBanner;
class PairingRequestBar;
class WindowButtons;

class Workspace : public QWidget {
  Q_OBJECT
 public:
  // `folder` is the project to show (none: no project yet); `git` keeps
  // the folders' git facts (none: no git facts are kept).
  // `kit` is the application's (none: the view keeps its own).
  Workspace(std::shared_ptr<Hub> hub, std::optional<std::string> workspace_id,
            const std::optional<std::filesystem::path>& folder, QWidget* parent = nullptr,
            GitPollers* git = nullptr, KitContext* kit = nullptr);
  ~Workspace() override;

  // The conversation column, the first focus: the conversation, with the
  // composer below it.
  QWidget* panel() const { return conversation_column_; }
  QVBoxLayout* conversation_column_layout() const { return column_layout_; }
  TerminalWorkspaceView* terminal_workspace() const { return terminal_workspace_; }
  ConversationView* conversation() const { return conversation_; }
  ComposerWidget* composer() const { return composer_; }
  SidebarView* sidebar() const { return sidebar_; }
  HeaderBar* header_bar() const { return header_; }
  AgentPanel& agent_panel() { return *panel_; }
  // The side area beside the centre column.
  SurfaceHost& surfaces() { return *surfaces_; }
  // Its view, made on first use (the area's first showing).
  SurfaceHostView* surface_view();

  const std::optional<std::string>& workspace_id() const { return workspace_id_; }
  // The thread a send from the composer would start now as a new chat,
  // titled from `text`: the composer's agent, the workspace's device and
  // folder, the default access. None without an agent or a mirror.
  std::optional<core::Thread> composer_new_chat(std::string_view text) const;
  const std::optional<std::filesystem::path>& project() const { return folder_; }
  const WorkspaceFollow& follow() const { return follow_; }
  // The git facts of the shown folder; none until the first pass.
  const std::optional<GitFacts>& git_facts() const { return git_facts_; }
  // The window title this view asks for.
  const QString& title() const { return title_; }
  const FrameWidths& widths() const { return widths_; }

  // Switches to `folder` (none: no project) and names the window after it.
  void set_project(const std::optional<std::filesystem::path>& folder);
  void toggle_sidebar();
  // Shows the terminal workspace, or the section shown before it.
  void toggle_terminal();
  // A file a surface, the transcript or the title bar wants shown: a
  // preview tab of the side area, else the editor window.
  void preview_file(const std::optional<std::string>& device, const std::filesystem::path& path);
  // Every side surface reloads (after a save, a git change, a refresh).
  void refresh_surfaces();
  // Opens the surfaces panel, or closes it when open (the surfaces
  // action and the header bar's button).
  void toggle_surfaces_panel();
  void refresh_project();
  // One divider drag step (see resize_panel), applied when it changes.
  void resize_panel(PanelDivider which, float row_width, float x);

  // Where the chosen thread's transcript is read from (the mirror).
  void set_state_reader(std::function<const MirrorState*()> state);
  // The mirror: where a new chat's thread is written before its first
  // message goes (without it a new chat cannot start), and which threads
  // take prompts mid-turn.
  void set_mirror(std::function<HubMirror*()> mirror);
  // The Hub's reported requests: bot rows open their chats through them.
  void set_hub_requests(HubRequests requests);
  // The view of bot and group chats, made as the first one shows (none
  // before).
  BotConversationView* bot_conversation() const { return bot_view_; }
  // The bot and group dialogs and the bot rows' menus.
  BotDialogs* bot_dialogs() const { return bot_dialogs_; }
  // How the window's actions and key hints reach the key dispatcher.
  void set_action_runner(std::function<void(std::string_view action)> run) { run_action_ = std::move(run); }
  void set_key_hint(std::function<std::string(std::string_view, std::string_view)> hint);
  // The binding text of an action here ("Ctrl+K"), for the search palette.
  void set_shortcut_text(std::function<std::string(std::string_view action)> text) {
    shortcut_text_ = std::move(text);
  }

  // Opens the search palette over the window (closes the open one): the
  // new thread and window commands, then the threads, projects and terminal
  // pages to jump to.
  void open_search_palette();
  // Ctrl+O: the system's folder choice; the folder taken becomes the
  // window's project.
  void open_folder();
  SearchPaletteView* search_palette() const;

  void handle_panel_request(const AgentPanelRequest& request);
  void on_workspace_menu_event(const WorkspaceMenuEvent& event);
  // How the window reaches its siblings: `raise` brings forward another
  // window that shows a workspace (false: none does), `open` opens a new
  // window on one.
  void set_window_hooks(std::function<bool(const std::string&)> raise, std::function<void(const std::string&)> open);
  // The workspace the window shows from now on, with its device; nothing
  // is stored.
  void show_workspace(const std::optional<std::string>& id);
  // The workspace switcher's menu, open under the switcher.
  WorkspaceMenuView* open_workspace_menu();
  // The project dialog's modal while it is open; none otherwise.
  QDialog* project_dialog() const { return project_dialog_; }
  // The sidebar's project filter popover: made as it first opens, none
  // before.
  QWidget* project_filter() const;
  // How the project dialog's folder picker reaches a device's folders
  // (by default its agent service).
  void set_folder_picker_ops(std::function<FolderPickerOps(const std::string& device)> ops) {
    folder_picker_ops_ = std::move(ops);
  }
  // The deferred switch of the background service the banner follows.
  void set_upgrade_notice(std::shared_ptr<UpgradeNotice> notice);
  UpdateBanner* update_banner() const { return banner_; }
  PairingRequestBar* pairing_request_bar() const { return pairing_bar_; }
  // The Project Overview under the header bar's button (made on first
  // opening; none before).
  OverviewPanel* overview() const { return overview_; }
  void toggle_overview(QWidget* anchor);
  // The overview opened on the composer's model picker; false when no
  // agent answers for the selection.
  bool show_overview_model_picker();
  // How the window opens Settings on a page for a device (none: this one),
  // on one of the Integrations page's tabs when given.
  using SettingsOpener =
      std::function<void(SettingsPage, const std::optional<std::string>&, std::optional<IntegrationsTab>)>;
  void set_settings_opener(SettingsOpener open) { open_settings_ = std::move(open); }
  // Settings on the Scheduled tasks page of `device`, and on the
  // Workspaces page of the agent panel's device.
  void open_tasks_settings(const std::optional<std::string>& device);
  // The same page with the editor of the task `task`.
  void open_task_editor(const std::optional<std::string>& device, const std::string& task);
  void open_workspace_settings();
  // The newer release the sidebar offers, and what its button asks for.
  void set_available_update(std::shared_ptr<AvailableUpdate> update, std::function<void()> install);

 Q_SIGNALS:
  void title_changed(const QString& title);
  void git_changed();
  // The composer asks for the agent settings (to install or enable one).
  void open_agent_settings();
  // An automation card asks for the Automation settings.
  void open_automation_settings();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The Scheduled tasks page Settings shows for this window, if open.
  TasksPage* shown_tasks_page() const;
  void bind_actions();
  // The constructor's two halves: the children made, then connected.
  void build_children(const std::optional<std::filesystem::path>& folder);
  void build_conversation_column();
  void wire_children();
  void wire_header();
  void wire_composer();
  void wire_conversation();
  void wire_sidebar();
  void wire_panel();
  // The overview's rows carried out (workspace_overview.cpp): true when
  // the surface a row asked for was shown.
  bool run_overview_row(const OverviewRow& row);
  // The side area (workspace_side_area.cpp): made once, fed the panel's
  // selection, laid out beside the centre column (or over it expanded).
  void setup_side_area();
  void update_side_panels();
  void push_side_area_state();
  // The side area's tabs between runs: reopened once the first context is
  // known, then written on every change, unless the file could not be read.
  void restore_side_tabs();
  void save_side_tabs();
  void handle_host_event(const SurfaceHostEvent& event);
  void open_in_editor_window(const std::optional<std::string>& device, const std::filesystem::path& path);
  void open_in_browser(const std::string& url, const std::optional<std::string>& device);
  void layout_side_area(float surfaces_width);
  void take_window_theme();
  // A card's answer to `thread` (its group chat for a member) as the user's
  // next message; false while the thread or its group runs.
  bool send_card_answer(uint64_t thread, const std::string& text);
  bool thread_takes_answer(uint64_t thread) const;
  void setup_card_views();
  // Asks the service to stop the thread's running turn.
  void stop_thread_turn(uint64_t thread, bool group);
  // Sends the waiting answers of cards once a turn has ended.
  void retry_cards_after_turns(const MirrorState* state);
  // Shows a palette and answers its events (those of a palette shown
  // before no longer reach the workspace).
  void show_palette(SearchPaletteView* view);
  void on_palette_confirmed(SearchPaletteView* view, const SearchAction& action);
  void on_palette_back(SearchPaletteView* view);
  // The palette that picks a project for a new thread, leading back to
  // `back`.
  void open_projects_palette(SearchPaletteView* back);
  // The shown palette goes, with the palettes it leads back to.
  void close_search_palette();
  void run_search_action(const SearchAction& action);
  void show_terminal();
  void schedule_refresh();
  void refresh();
  void relayout();
  // Follows the panel's selection.
  void sync_with_agent_panel();
  // The terminal workspace of the shown workspace on the device that hosts
  // it, made again when either changes: one shows a single workspace for
  // its life.
  void follow_terminal_workspace();
  void make_terminal_workspace(std::optional<std::string> id, const std::optional<std::filesystem::path>& folder);
  // Watches the git facts of the folder in effect.
  void watch_git();
  void show_selected_thread();
  // The selected thread's leading items are still with the service: they
  // are asked for, and the transcript waits for them, showing that it loads
  // once the wait is perceptible. False when the thread's items are whole.
  bool wait_for_withheld(uint64_t id);
  // What the panel says while its workspace's device cannot be reached.
  std::optional<RemoteDeviceNotice> device_notice() const;
  void send_answer(uint64_t thread, const QString& request_id, const QString& decision);
  // The composer's send: to the selected thread, or to a thread made now.
  void submit_composer();
  void stop_turn();
  // The access level of the selected thread, or the default for new chats.
  void set_access(const std::string& access);
  // Detects this computer's agents afresh, the cached list dropped.
  void reload_agents();
  // Asks the service to detect the agents of the window's device, once
  // per service run (the first time on the window's first frame).
  void detect_agents_on_new_service();
  // Leaves the selected thread: the next send starts a new chat.
  void start_new_chat();
  // The controls of a queued prompt of the selected thread.
  void queued_prompt_action(const QString& turn_id, QueuedControl control);
  // Sends `action`; a failure is reported.
  void act_reported(base::codec::Value action);
  // The composer's view of the selected thread, as the mirror holds it now.
  void refresh_composer();
  // Where a new chat would run: the workspace's device (none: this
  // computer) and the folder kept there.
  std::pair<std::optional<std::string>, std::optional<std::filesystem::path>> new_chat_location() const;

  std::shared_ptr<Hub> hub_;
  // The thread whose withheld items the transcript waits for, and whether
  // the wait shows.
  std::optional<uint64_t> withheld_wait_;
  bool withheld_wait_shown_ = false;
  std::optional<std::string> workspace_id_;
  std::function<const MirrorState*()> state_;
  std::function<HubMirror*()> mirror_;
  std::unique_ptr<AgentPanel> panel_;
  std::unique_ptr<WorkspacePusher> pusher_;
  ProjectFilterPopover* project_filter_ = nullptr;
  WorkspacePushNotice* push_notice_ = nullptr;
  QPointer<QDialog> project_dialog_;
  std::function<FolderPickerOps(const std::string&)> folder_picker_ops_;
  void open_project_dialog(const AgentPanelRequest& request);
  // The composer's project picker and the sidebar's project filter, made
  // as they first open.
  ProjectPickerPopover* ensure_project_picker();
  ProjectFilterPopover* ensure_project_filter();
  ProjectPickerPopover* project_picker_ = nullptr;
  std::unique_ptr<KitContext> own_kit_;
  // Its render cache draws the icons of the sidebar, the header bar, the
  // palettes and the menus, shared with the views below.
  KitContext* kit_ = nullptr;
  CardViews* card_views_ = nullptr;
  // The threads that ran at the last refresh.
  std::set<uint64_t> running_threads_;
  WorkspaceFollow follow_;
  FrameWidths widths_;
  std::optional<std::filesystem::path> folder_;
  QString title_;
  GitPollers* git_ = nullptr;
  GitPollers::Subscription git_sub_;
  std::optional<std::filesystem::path> git_folder_;
  std::optional<GitFacts> git_facts_;
  std::function<void(std::string_view)> run_action_;
  std::function<void(const std::string&)> open_workspace_window_;
  std::function<std::string(std::string_view)> shortcut_text_;
  QPointer<SearchPaletteView> search_palette_;
  QPointer<QFileDialog> folder_dialog_;
  bool refresh_pending_ = false;
  bool first_frame_done_ = false;
  // The service run the last `Detect` went to.
  std::optional<std::string> detected_on_;
  uint64_t subscription_ = 0;
  uint64_t removed_subscription_ = 0;
  uint64_t panel_changed_ = 0;
  uint64_t panel_requests_ = 0;

  QWidget* row_ = nullptr;
  QHBoxLayout* row_layout_ = nullptr;
  SidebarView* sidebar_ = nullptr;
  PanelDividerHandle* sidebar_divider_ = nullptr;
  QWidget* centre_ = nullptr;
  HeaderBar* header_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QWidget* conversation_column_ = nullptr;
  QVBoxLayout* column_layout_ = nullptr;
  ConversationView* conversation_ = nullptr;
  BotConversationView* bot_view_ = nullptr;
  BotConversationView* ensure_bot_view();
  // Its files and links open in the side area (workspace_side_area.cpp).
  void connect_bot_view_surfaces();
  void wire_bot_dialogs();
  HubRequests hub_requests_;
  BotChatOpener bot_chats_;
  BotDialogs* bot_dialogs_ = nullptr;
  ComposerWidget* composer_ = nullptr;
  TerminalWorkspaceView* terminal_workspace_ = nullptr;
  // What the terminal workspace was made for: the workspace and its device.
  // This computer's terminals stay under the workspace the window opened
  // with (`opened_for_`).
  std::optional<std::string> opened_for_;
  std::optional<std::string> terminal_for_;
  std::optional<std::string> terminal_device_;
  SidebarSection before_terminal_ = SidebarSection::Projects;
  WindowButtons* window_buttons_ = nullptr;
  UpdateBanner* banner_ = nullptr;
  PairingRequestBar* pairing_bar_ = nullptr;
  std::shared_ptr<UpgradeNotice> notice_;
  uint64_t notice_subscription_ = 0;
  std::shared_ptr<AvailableUpdate> available_;
  uint64_t available_subscription_ = 0;
  std::function<void()> install_update_;

  BuiltTheme surface_theme_;
  std::unique_ptr<SurfaceHost> surfaces_;
  SurfaceHostView* surface_view_ = nullptr;
  PanelDividerHandle* surfaces_divider_ = nullptr;
  uint64_t host_events_ = 0;
  uint64_t host_changed_ = 0;
  std::unique_ptr<SideTabsKeeper> side_tabs_;
  std::function<std::string(std::string_view, std::string_view)> key_hint_;
  OverviewPanel* ensure_overview();
  OverviewPanel* overview_ = nullptr;
  SettingsOpener open_settings_;
};


}  // namespace mirvane::desktop
