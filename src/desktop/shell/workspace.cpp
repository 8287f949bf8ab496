/*
 * Builds the content of one main window (sidebar, header, banners, conversation column, terminal
 * workspace, side area) and joins it to the hub. The constructor makes the children, connects
 * them, binds the key actions, then sets the project and draws. State is read through state_ and
 * mirror_, which are set after construction, so a reader must cope with an unset function or a
 * null result. User input becomes a write to the mirror followed by hub_->save(), or an action
 * sent with hub_->act(). Changes from the panel and the hub come back through schedule_refresh(),
 * which folds them into one refresh().
 */
#include "desktop/shell/workspace.h"

#include "desktop/cards/views/card_views.h"
#include "desktop/style/window_style.h"

#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/remote/local_device_name.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_paths.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/actions/app_actions.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/composer/agent_choice.h"
#include "desktop/composer/composer_model.h"
#include "desktop/composer/composer_new_thread.h"
#include "desktop/bots/bot_conversation_view.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/composer/context_row.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/editor/editor_window.h"
#include "desktop/editor/editor_windows.h"
#include "desktop/kit/folder_dialog.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/overview/overview_panel.h"
#include "desktop/settings/settings.h"
#include "desktop/panel/chat_tab_summary.h"
#include "desktop/panel/device_reach.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/panel/search_palette_items.h"
#include "desktop/panel/sidebar_rows.h"
#include "desktop/projects/folder_picker_layer.h"
#include "desktop/projects/project_dialog_opener.h"
#include "desktop/projects/project_dialog_view.h"
#include "desktop/projects/project_filter_popover.h"
#include "desktop/projects/project_picker_popover.h"
#include "desktop/projects/workspace_push_notice.h"
#include "desktop/projects/workspaces_listing.h"
#include "desktop/shell/chat_avatars.h"
#include "desktop/shell/confirm_prompt.h"
#include "desktop/shell/header_bar.h"
#include "desktop/shell/mirror_apply.h"
#include "desktop/shell/panel_divider.h"
#include "desktop/shell/report_failure.h"
#include "desktop/shell/search_palette_commands.h"
#include "desktop/shell/search_palette_view.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/pairing_request_bar.h"
#include "desktop/shell/update_banner.h"
#include "desktop/shell/update_check.h"
#include "desktop/shell/window_frame.h"
#include "desktop/shell/workspace_menu_view.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/terminal_workspace/terminal_page_sidebar.h"
#include "desktop/terminal_workspace/terminal_tab_strip.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace mirvane::desktop {

namespace a = actions;

namespace {

// Holds the composer under the transcript: full width up to 720 px, then
// centred in the column.
class ComposerBox : public QWidget {
 public:
  // Used twice, as the child's maximum width and in the margin sum of resizeEvent(). The two must
  // stay equal, or the child no longer fills the space between the margins.
  static constexpr int kMaxWidth = 720;
  explicit ComposerBox(QWidget* parent) : QWidget(parent) {
    setObjectName("composer-container");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
  }
  // The composer is made with this box as its parent first and handed in afterwards, so the layout
  // takes it in a second step.
  void hold(QWidget* child) {
    child->setMaximumWidth(kMaxWidth);
    layout()->addWidget(child);
  }

 protected:
  // Half of the width beyond the cap goes to each side. At 1000 px the margins are (1000 - 720) /
  // 2 = 140 and the child gets 720. At 600 px the sum gives -60, which max() lifts to 0, so the
  // child takes the full width.
  void resizeEvent(QResizeEvent* event) override {
    const int side = std::max(0, (event->size().width() - kMaxWidth) / 2);
    layout()->setContentsMargins(side, 0, side, 0);
    QWidget::resizeEvent(event);
  }
};
// Stands as the window's title until set_project() works one out, and goes into
// workspace_window_title() along with the project's name.
constexpr char kTitle[] = "Mirvane";
// How long a shown thread waits for its withheld items before it says it
// loads.
constexpr int kWithheldWaitShown = 150;
}

// The calls in the body depend on their order: wire_children() connects what build_children()
// made, and set_project() and refresh() use the panel, the header and the side area. A new step
// that touches a child belongs after build_children().
Workspace::Workspace(std::shared_ptr<Hub> hub, std::optional<std::string> workspace_id,
                     const std::optional<std::filesystem::path>& folder, QWidget* parent, GitPollers* git,
                     KitContext* kit)
    : QWidget(parent), hub_(std::move(hub)), workspace_id_(std::move(workspace_id)), title_(kTitle), git_(git) {
  // A kit passed in stays the caller's and must outlive this widget, since only its pointer is
  // kept. Without one the workspace makes and owns its own. It has to be settled before
  // build_children(), which hands kit_ to the children.
  if (!kit) own_kit_ = std::make_unique<KitContext>();
  kit_ = kit ? kit : own_kit_.get();
  setObjectName("workspace");
  // The window's shortcuts (tabs, threads, panels) work inside it.
  set_key_context(this, "Workspace");
  build_children(folder);
  wire_children();
  bind_actions();
  setup_side_area();
  set_project(folder);
  // No state reader is set yet at this point, so this pass draws the fallbacks, such as the local
  // device's name in the workspace switcher. set_state_reader() draws again with real state.
  refresh();
  // The window's first frame shows the stored active tab and asks for its
  // device's agents afresh.
  QTimer::singleShot(0, this, [this] {
    // Until this is true, hub changes redraw the window but do not ask for agents. That keeps the
    // first request for this moment, after the stored tab is known.
    first_frame_done_ = true;
    // Has to come before the agents are asked for: detect_agents_on_new_service() reads the
    // panel's active device.
    panel_->show_stored_active_tab();
    detect_agents_on_new_service();
  });
}


// The children, before any of them is connected: the sidebar, the centre
// column with its header, banners and content, the conversation column and
// the terminal workspace.
void Workspace::build_children(const std::optional<std::filesystem::path>& folder) {
  // Made before the widgets because the sidebar and the header take a reference to it. The reader
  // looks at state_ at the time of each call, so it yields null now and starts to work once
  // set_state_reader() has run.
  panel_ = std::make_unique<AgentPanel>([this] { return state_ ? state_() : nullptr; });
  // The workspace's device can't be looked up yet, as there is no state to read, so none is given.
  // show_workspace() passes the device when it finds one.
  panel_->set_workspace(workspace_id_, std::nullopt);
  panel_->set_jobs(panel_jobs_default(qt_ui_post(), std::filesystem::temp_directory_path()));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  row_ = new QWidget(this);
  row_->setObjectName("workspace-panels");
  row_layout_ = new QHBoxLayout(row_);
  row_layout_->setContentsMargins(0, 0, 0, 0);
  row_layout_->setSpacing(0);
  root->addWidget(row_, 1);

  sidebar_ = new SidebarView(*panel_, kit_->renders, row_);
  row_layout_->addWidget(sidebar_);
  sidebar_divider_ = new PanelDividerHandle("sidebar-divider", row_, row_);
  row_layout_->addWidget(sidebar_divider_);

  centre_ = new QWidget(row_);
  centre_->setObjectName("centre-column");
  centre_->setMinimumWidth(0);
  auto* centre = new QVBoxLayout(centre_);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->setSpacing(0);
  header_ = new HeaderBar(*panel_, kit_->renders, centre_);
  header_->set_kit(kit_);
  sidebar_->set_kit(kit_);
  centre->addWidget(header_);
  banner_ = new UpdateBanner(centre_);
  centre->addWidget(banner_);
  pairing_bar_ = new PairingRequestBar(centre_);
  centre->addWidget(pairing_bar_);
  // Workspaces of other devices go to their device; a failure stays shown.
  QPointer<Workspace> guard(this);
  // The sender gets a runner for the blocking work and a function that brings results back to this
  // widget's thread. The second argument finds a workspace by id when it is needed and returns a
  // copy, or nothing when the state is missing or the id is unknown.
  pusher_ = std::make_unique<WorkspacePusher>(
      workspace_put_sender(blocking_pool_runner(),
                           [guard](std::function<void()> f) {
                             // The queued call runs from this object's event loop, not on the
                             // thread that finished the work. Qt discards a queued call whose
                             // receiver is destroyed before it is delivered.
                             if (guard) QMetaObject::invokeMethod(guard.data(), std::move(f), Qt::QueuedConnection);
                           }),
      [this](const std::string& id) -> std::optional<core::Workspace> {
        const MirrorState* s = state_ ? state_() : nullptr;
        const core::Workspace* ws = s ? core::snapshot_find_by_id(s->store.workspaces, id) : nullptr;
        return ws ? std::optional<core::Workspace>(*ws) : std::nullopt;
      });
  push_notice_ = new WorkspacePushNotice(*pusher_, centre_);
  centre->addWidget(push_notice_);
  content_ = new QStackedWidget(centre_);
  content_->setObjectName("centre-content");
  centre->addWidget(content_, 1);
  row_layout_->addWidget(centre_, 1);

  // Both pages are added to content_, so the stack must exist by now. The terminal workspace
  // further needs the sidebar and the header, where it places its page list and its tab strip.
  build_conversation_column();
  // workspace_id_ changes when the window switches workspace; this copy keeps the one it was
  // opened with. follow_terminal_workspace() goes back to it for the terminals of this computer.
  opened_for_ = workspace_id_;
  make_terminal_workspace(workspace_id_, folder);

  // A direct child outside the layout, so it floats over the panels at the top left corner.
  // relayout() raises it again to keep it above them.
  window_buttons_ = new WindowButtons(this);
  window_buttons_->move(0, 0);
}

// The column is the first page added to content_, so the stack shows it until refresh() picks a
// page. ensure_bot_view() later inserts its view into the same layout, between the transcript and
// the composer.
void Workspace::build_conversation_column() {
  // The conversation column: the transcript, then the composer below it.
  conversation_column_ = new QWidget(content_);
  conversation_column_->setObjectName("agent_panel");
  column_layout_ = new QVBoxLayout(conversation_column_);
  column_layout_->setContentsMargins(0, 0, 0, 0);
  column_layout_->setSpacing(0);
  conversation_ = new ConversationView(conversation_column_);
  conversation_->setObjectName("conversation");
  conversation_->set_lookups(transcript_lookups(*panel_));
  conversation_->set_kit(kit_);
  // The stretch of 1 gives the transcript the spare height; the composer's box is added without
  // stretch and keeps the height it asks for.
  column_layout_->addWidget(conversation_, 1);
  auto* composer_box = new ComposerBox(conversation_column_);
  composer_ = new ComposerWidget(composer_box, kit_);
  composer_box->hold(composer_);
  column_layout_->addWidget(composer_box);
  content_->addWidget(conversation_column_);
}

// What the children ask of the workspace, and what the panel and the hub
// tell it.
void Workspace::wire_children() {
  wire_header();
  wire_composer();
  wire_conversation();
  wire_sidebar();
  wire_panel();
}

void Workspace::wire_header() {
  connect(sidebar_divider_, &PanelDividerHandle::moved, this, [this](float x) {
    // The width of the row is read at the moment of the drag, as the window may have been resized
    // since the last one.
    resize_panel(PanelDivider::Sidebar, static_cast<float>(row_->width()), x);
  });
  connect(header_, &HeaderBar::toggle_sidebar, this, [this] { toggle_sidebar(); });
  connect(header_, &HeaderBar::toggle_overview, this, [this](QWidget* anchor) { toggle_overview(anchor); });
  connect(header_, &HeaderBar::open_editor, this, [this] {
    open_editor_from_main_window(this, std::nullopt, folder_, git_, [this] { start_new_chat(); });
  });
  connect(header_, &HeaderBar::open_surfaces, this, [this] { toggle_surfaces_panel(); });
  connect(banner_, &UpdateBanner::restart_now, this, [this] {
    if (notice_) switch_to_new_service(notice_, [](const base::Error& e) { report_failure(e); });
  });
  // A bot's chat opens its bot's dialog, a group chat its group's.
  connect(header_, &HeaderBar::edit_chat, this, [this](uint64_t thread) {
    const MirrorState* s = state_ ? state_() : nullptr;
    if (!s || !bot_dialogs_) return;
    const ChatTabSummary sum = chat_tab_summary(ChatTabKind::Thread, thread, *s);
    if (const auto* bot = std::get_if<ChatTabBot>(&sum.identity)) return bot_dialogs_->open_bot_dialog(bot->id);
    // A chat that is neither a bot's nor a group's falls through here and opens no dialog. Its
    // title is changed by the rename_thread signal instead.
    if (std::holds_alternative<ChatTabGroup>(sum.identity)) bot_dialogs_->open_group_dialog(sum.thread_id);
  });
  connect(header_, &HeaderBar::rename_thread, this, [this](uint64_t thread, std::string title) {
    panel_->rename_thread(thread, std::move(title));
  });
}

void Workspace::wire_composer() {
  connect(composer_, &ComposerWidget::submit, this, [this] { submit_composer(); });
  connect(composer_, &ComposerWidget::stop, this, [this] { stop_turn(); });
  connect(composer_, &ComposerWidget::access_chosen, this,
          [this](QString access) { set_access(access.toStdString()); });
  connect(composer_, &ComposerWidget::retry_agents, this, [this] { reload_agents(); });
  connect(composer_, &ComposerWidget::new_thread, this, [this] { start_new_chat(); });
  connect(composer_, &ComposerWidget::open_agent_settings, this, &Workspace::open_agent_settings);
  // Remove, retry and steer differ in the control they pass. queued_prompt_action() finds the
  // thread from the composer's context, so the signal needs to carry the turn's id and nothing
  // else.
  connect(composer_, &ComposerWidget::remove_prompt, this,
          [this](QString turn) { queued_prompt_action(turn, QueuedControl::Remove); });
  connect(composer_, &ComposerWidget::retry_prompt, this,
          [this](QString turn) { queued_prompt_action(turn, QueuedControl::Retry); });
  connect(composer_, &ComposerWidget::steer_prompt, this,
          [this](QString turn) { queued_prompt_action(turn, QueuedControl::Steer); });
  // The composer's pickers write the mirror's choices; the service gets them
  // with the next save.
  composer_->set_choice_writer(
      [this]() -> MirrorState* {
        // Looked up at each call because set_mirror() sets the reader after this wiring has run; a
        // pointer taken now would be null.
        HubMirror* mirror = mirror_ ? mirror_() : nullptr;
        return mirror ? &mirror->state : nullptr;
      },
      [this] { hub_->save(); });
  connect(composer_, &ComposerWidget::choices_changed, this, [this] { refresh_composer(); });
  connect(composer_->context_row(), &ContextRowView::project_picker_asked, this, [this](QWidget* anchor) {
    ProjectPickerPopover* picker = ensure_project_picker();
    // The popover is kept between openings, so its model is fed again each time with the current
    // projects. Without state it opens with what it held before.
    if (const MirrorState* s = state_ ? state_() : nullptr) feed_project_picker(picker->model(), *s, *panel_);
    picker->open_below(anchor);
  });
  connect(composer_, &ComposerWidget::open_terminal, this, [this](QString device, QString command) {
    AgentPanelRequest request(AgentPanelRequestKind::OpenTerminal);
    // The signal carries plain strings, where an empty one means that nothing was given. The
    // request's field is then left unset, so later code sees "no device" and not a device with an
    // empty name.
    if (!device.isEmpty()) request.device = device.toStdString();
    if (!command.isEmpty()) request.text = command.toStdString();
    handle_panel_request(request);
  });
}

void Workspace::wire_conversation() {
  connect(conversation_, &ConversationView::answer, this,
          [this](uint64_t thread, QString request_id, QString decision) {
            send_answer(thread, request_id, decision);
          });
  // A card's answer goes to the thread (its group chat for a member) as
  // the user's next message, never into a running turn.
  connect(conversation_, &ConversationView::reply_to_thread, this,
          [this](uint64_t thread, QString text) { send_card_answer(thread, text.toStdString()); });
  // Needs conversation_, on which it sets the card renderer.
  setup_card_views();
  connect(conversation_, &ConversationView::load_thread, this,
          [this](uint64_t thread) { panel_->request_remote_thread(thread, true); });
  connect(conversation_, &ConversationView::stop_turn, this, [this](uint64_t thread) {
    const MirrorState* state = state_ ? state_() : nullptr;
    const core::Thread* t = state ? mirror_thread(*state, thread) : nullptr;
    // Group chats are stopped by a different form of the action, so the mirror is asked what the
    // thread is. A thread the mirror does not hold counts as an ordinary one.
    stop_thread_turn(thread, t && t->group.has_value());
  });
  // The error card's "Switch agent and model" opens the composer's picker.
  connect(conversation_, &ConversationView::switch_agent_model, this,
          [this] { composer_->set_model_picker_open(true); });
  connect(conversation_, &ConversationView::open_automation_settings, this,
          [this] { Q_EMIT open_automation_settings(); });
  connect(conversation_, &ConversationView::resend, this, [this](QString text, QStringList files) {
    std::vector<std::filesystem::path> paths;
    for (const QString& f : files) paths.emplace_back(f.toStdString());
    // Resending fills the composer and sends nothing yet; the user still submits. Attachments and
    // text replace the present draft in the model first, then show_model_text() brings them to the
    // input. The cursor is moved after that, since there is no new text to move through before.
    composer_->model().set_attachments(paths);
    composer_->model().set_text(text.toStdString());
    composer_->show_model_text();
    composer_->input()->moveCursor(QTextCursor::End);
    composer_->input()->setFocus();
  });
  connect(conversation_, &ConversationView::open_scheduled_task, this, [this](QString task, QString device) {
    open_task_editor(device.isEmpty() ? std::nullopt : std::optional<std::string>(device.toStdString()),
                     task.toStdString());
  });
}

void Workspace::wire_sidebar() {
  connect(sidebar_, &SidebarView::section_chosen, this,
          [this](int section) { panel_->set_sidebar_tab(static_cast<SidebarSection>(section)); });
  connect(sidebar_, &SidebarView::settings_asked, this, [this] {
    if (run_action_) run_action_(a::OpenSettings.name);
  });
  connect(sidebar_, &SidebarView::usage_asked, this, [this] {
    if (run_action_) run_action_(a::OpenUsage.name);
  });
  connect(sidebar_, &SidebarView::install_asked, this, [this] {
    if (install_update_) install_update_();
  });
  connect(sidebar_, &SidebarView::workspace_menu_asked, this, [this] { open_workspace_menu(); });
  sidebar_->workspace_menu()->event.connect([this](const WorkspaceMenuEvent& e) { on_workspace_menu_event(e); });
  connect(sidebar_, &SidebarView::add_project_asked, this, [this] { panel_->open_project_dialog(std::nullopt); });
  connect(sidebar_, &SidebarView::project_filter_asked, this, [this](QWidget* anchor) {
    ProjectFilterPopover* filter = ensure_project_filter();
    if (const MirrorState* s = state_ ? state_() : nullptr) feed_project_filter(filter->model(), *s, *panel_);
    filter->open_below(anchor);
  });
  // Belongs to the sidebar's wiring because it also sets the sidebar's hooks for bot rows, new
  // bots and new group chats. It creates bot_dialogs_, which the header's edit handler uses when
  // clicked.
  wire_bot_dialogs();
  connect(sidebar_, &SidebarView::search_asked, this, [this] { open_search_palette(); });
}

// Gives the panel its ways out: functions it calls to push a workspace, save, confirm or act, and
// signals that this window listens to. The connection ids are kept because the destructor
// disconnects by them.
void Workspace::wire_panel() {
  panel_->push_workspace = [this](const core::Workspace& ws) { pusher_->push(ws); };
  // What the panel writes into the mirror goes to the service.
  panel_->save_changes = [this] { hub_->save(); };
  panel_->confirm = [this](const ConfirmPrompt& prompt, std::function<void()> confirmed) {
    ask_to_confirm(this, prompt, std::move(confirmed));
  };
  panel_->act_discarding = [this](base::codec::Value action) {
    // The result is dropped, failures included. An action whose failure the user should see goes
    // through act_reported().
    hub_->act(std::move(action), [](base::Result<base::codec::Value>) {});
  };

  panel_changed_ = panel_->changed.connect([this] {
    // A switch in the panel makes this window show that workspace.
    if (panel_->active_workspace() != workspace_id_) workspace_id_ = panel_->active_workspace();
    // The selection is followed at once, so the git watch and the side area already fit it, while
    // the redraw waits and is shared with other changes of the same moment. workspace_id_ is
    // updated before both, as the redraw reads it.
    sync_with_agent_panel();
    schedule_refresh();
  });
  panel_requests_ = panel_->requests.connect([this](const AgentPanelRequest& r) { handle_panel_request(r); });
  subscription_ = hub_->changed.connect([this] {
    if (first_frame_done_) detect_agents_on_new_service();
    schedule_refresh();
  });
  removed_subscription_ = hub_->threads_removed.connect(
      [this](const std::vector<uint64_t>& ids) { panel_->threads_removed(ids); });
}

// Runs while the members still exist. QWidget would delete the remaining children after them, so
// children that refer to a member are deleted here by hand.
Workspace::~Workspace() {
  // The hub is shared and can outlive this window. Its handlers capture this, so they must be gone
  // before the object is. The same holds for the upgrade notice and the available update.
  hub_->changed.disconnect(subscription_);
  hub_->threads_removed.disconnect(removed_subscription_);
  panel_->changed.disconnect(panel_changed_);
  panel_->requests.disconnect(panel_requests_);
  if (notice_) notice_->changed.disconnect(notice_subscription_);
  if (available_) available_->changed.disconnect(available_subscription_);
  // The host view reads the host: it goes first.
  surfaces_->events.disconnect(host_events_);
  surfaces_->changed.disconnect(host_changed_);
  delete surface_view_;
  surfaces_.reset();
  delete project_dialog_.data();
  // Was made with a reference to *pusher_, a member that is already destroyed when QWidget cleans
  // up its children.
  delete push_notice_;
  // The overview's picker page watches the composer's picker: it goes first.
  delete overview_;
}

// Replaces both the update and the way to install it; a null update clears the sidebar's notice.
void Workspace::set_available_update(std::shared_ptr<AvailableUpdate> update, std::function<void()> install) {
  // The subscription id belongs to the old object, so it has to be used before the pointer is
  // replaced.
  if (available_) available_->changed.disconnect(available_subscription_);
  available_ = std::move(update);
  install_update_ = std::move(install);
  if (!available_) return sidebar_->show_update(std::nullopt);
  available_subscription_ = available_->changed.connect(
      [this](const std::optional<std::string>& version) { sidebar_->show_update(version); });
  // The connection reports later changes; a version that is already known must be shown here.
  sidebar_->show_update(available_->version());
}

// Works like set_available_update(): leave the old notice first, then take the new one, then show
// its present value. A null notice hides the banner.
void Workspace::set_upgrade_notice(std::shared_ptr<UpgradeNotice> notice) {
  if (notice_) notice_->changed.disconnect(notice_subscription_);
  notice_ = std::move(notice);
  if (!notice_) return banner_->show_upgrade(std::nullopt);
  notice_subscription_ =
      notice_->changed.connect([this](const std::optional<DeferredUpgrade>& u) { banner_->show_upgrade(u); });
  banner_->show_upgrade(notice_->value());
}

void Workspace::bind_actions() {
  // The terminal section's tabs are the terminal workspace's.
  auto tabs = [this](std::function<void(AgentPanel&)> op, std::function<void(TerminalWorkspace&)> terminal = {}) {
    // The section is checked when the key is pressed, not when the action is bound, so one handler
    // serves both sections. An action bound without a terminal part, such as NextTab or
    // SelectTab1, does nothing while the Terminal section shows.
    return [this, op = std::move(op), terminal = std::move(terminal)] {
      if (panel_->effective_sidebar_tab() != SidebarSection::Terminal) op(*panel_);
      else if (terminal) terminal(terminal_workspace_->model());
    };
  };
  add_action_handler(this, a::ToggleSidebar.name, [this] { toggle_sidebar(); });
  // The side area's terminal; the terminal workspace is the sidebar's
  // Terminal section.
  add_action_handler(this, a::ToggleTerminal.name, [this] {
    // Follows the panel's selection first, so the side area has been told of the current chat
    // before its terminal is toggled.
    sync_with_agent_panel();
    surfaces_->toggle_kind("terminal");
  });
  add_action_handler(this, a::NewThread.name, tabs([](AgentPanel& p) { p.new_chat_tab(); }));
  add_action_handler(this, a::NewTab.name, tabs([](AgentPanel& p) { p.new_chat_tab(); },
                                                [](TerminalWorkspace& t) { t.new_tab_in_active_page(); }));
  add_action_handler(this, a::CloseTab.name, tabs([](AgentPanel& p) {
                       // The active entry may be any tab of the strip, also a new chat without a
                       // thread, so the panel is asked for it at the moment of the key press.
                       const ChatTabEntries e = p.chat_tab_entries();
                       p.close_chat_tab(e.active);
                     }, [](TerminalWorkspace& t) { t.close_tab(); }));
  add_action_handler(this, a::ReopenTab.name, tabs([](AgentPanel& p) { p.reopen_closed_chat_tab(); },
                                                   [](TerminalWorkspace& t) { t.reopen_closed_tab(); }));
  add_action_handler(this, a::NextTab.name, tabs([](AgentPanel& p) { p.cycle_chat_tabs(1); }));
  add_action_handler(this, a::PrevTab.name, tabs([](AgentPanel& p) { p.cycle_chat_tabs(-1); }));
  const Action select[] = {a::SelectTab1, a::SelectTab2, a::SelectTab3, a::SelectTab4,
                           a::SelectTab5, a::SelectTab6, a::SelectTab7, a::SelectTab8};
  // Tabs are counted from 0 in the panel: SelectTab1 picks index 0 and SelectTab8 picks index 7.
  // The last tab has its own action, however many there are.
  for (std::size_t i = 0; i < std::size(select); ++i)
    add_action_handler(this, select[i].name, tabs([i](AgentPanel& p) { p.select_chat_tab(i); }));
  add_action_handler(this, a::SelectLastTab.name, tabs([](AgentPanel& p) { p.select_last_chat_tab(); }));
  add_action_handler(this, a::Search.name, [this] { open_search_palette(); });
  add_action_handler(this, a::OpenEditor.name,
                     [this] { open_editor_from_main_window(this, std::nullopt, folder_, git_, [this] { start_new_chat(); }); });
  add_action_handler(this, a::OpenFolder.name, [this] { open_folder(); });
}

void Workspace::open_folder() {
  // One folder dialog per window: asking again brings the open one to the front.
  if (folder_dialog_) {
    folder_dialog_->raise();
    folder_dialog_->activateWindow();
    return;
  }
  // The answer comes after this method has returned, and the window may be closed by then.
  QPointer<Workspace> self(this);
  folder_dialog_ = open_folder_dialog(this, [self](std::filesystem::path folder) {
    if (self) self->set_project(std::move(folder));
  });
}

void Workspace::open_search_palette() {
  // A second Search closes the open palette.
  if (search_palette_) {
    close_search_palette();
    return;
  }
  PaletteCommandContext context;
  context.active_folder = panel_->active_folder(nullptr);
  context.terminal_commands = panel_->effective_sidebar_tab() == SidebarSection::Terminal;
  // shortcut_text_ is looked up when a shortcut is wanted; while it is unset the command shows an
  // empty shortcut.
  context.shortcut = [this](std::string_view action) {
    return shortcut_text_ ? shortcut_text_(action) : std::string();
  };
  PaletteCommands commands = palette_command_items(context);
  std::vector<SearchItem> items;
  if (const MirrorState* s = state_ ? state_() : nullptr) {
    // Items are gathered in the order threads, projects, terminal pages. Projects are narrowed to
    // the panel's active workspace, while threads are taken from the whole state. Without state
    // the palette still offers its commands and the terminal pages.
    items = palette_thread_items(*s, core::local_device_name());
    for (SearchItem& p : palette_project_items(visible_projects(*s, panel_->active_workspace())))
      items.push_back(std::move(p));
  }
  const TerminalWorkspace& terminals = terminal_workspace_->model();
  std::vector<PalettePage> pages;
  if (const core::WorkspaceTerminals* shown = terminals.shown())
    for (const core::TerminalPage& page : shown->pages)
      pages.emplace_back(page.id, terminals.page_display_title(page.id, page.name));
  for (SearchItem& p : palette_terminal_page_items(pages)) items.push_back(std::move(p));
  show_palette(new SearchPaletteView(SearchPalette(std::move(commands.items), true, commands.quick_actions,
                                                   std::move(items)),
                                     *kit_, this));
}

SearchPaletteView* Workspace::search_palette() const { return search_palette_; }

// Makes a view the open palette, both for a new one and for one that is returned to with Back.
// From here on search_palette_ points to the front view, and palettes behind it are reached
// through back_palette().
void Workspace::show_palette(SearchPaletteView* view) {
  if (search_palette_ && search_palette_ != view) disconnect(search_palette_, nullptr, this, nullptr);
  // A palette shown a second time could still have its earlier connections. With two of them one
  // confirmation would run its action twice.
  disconnect(view, nullptr, this, nullptr);
  search_palette_ = view;
  connect(view, &SearchPaletteView::confirmed, this,
          [this, view](SearchAction action) { on_palette_confirmed(view, action); });
  connect(view, &SearchPaletteView::back_asked, this, [this, view] { on_palette_back(view); });
  connect(view, &SearchPaletteView::dismissed, this, [this] { close_search_palette(); });
  view->open();
}

void Workspace::on_palette_confirmed(SearchPaletteView* view, const SearchAction& action) {
  if (action.kind != SearchActionKind::MoreProjects) {
    // The palette closes before the action runs because closing gives the focus to the composer.
    // The other way round it would take the focus from whatever the action opened. The action is
    // the connecting lambda's own copy, and the view is deleted later, so both remain valid here.
    close_search_palette();
    run_search_action(action);
    return;
  }
  // The command palette waits, as it was left, behind the projects palette.
  disconnect(view, nullptr, this, nullptr);
  view->hide();
  // Cleared so that the hidden palette no longer counts as the open one. It stays alive as the
  // back palette of the view made next.
  search_palette_ = nullptr;
  open_projects_palette(view);
}

// Returns from the projects palette to the one behind it; without one this just closes.
void Workspace::on_palette_back(SearchPaletteView* view) {
  QPointer<SearchPaletteView> back(view->back_palette());
  // Must come before the close: close_search_palette() walks the back links and would delete the
  // very palette that is to be shown again.
  view->set_back_palette(nullptr);
  close_search_palette();
  if (back) show_palette(back);
}

void Workspace::open_projects_palette(SearchPaletteView* back) {
  std::vector<SearchItem> entries;
  if (const MirrorState* s = state_ ? state_() : nullptr)
    entries = palette_project_entries(visible_projects(*s, panel_->active_workspace()), panel_->active_folder(nullptr));
  std::vector<SearchItem> commands;
  commands.push_back(palette_new_project_item());
  auto* view = new SearchPaletteView(SearchPalette(std::move(commands), false, 1, std::move(entries)), *kit_, this);
  // Linked before it is shown, so that Back finds the earlier palette and a close removes both.
  view->set_back_palette(back);
  show_palette(view);
}

void Workspace::close_search_palette() {
  if (!search_palette_) return;
  SearchPaletteView* view = search_palette_;
  // Cleared before the walk, so a call that returns here while the views are hidden finds nothing
  // open.
  search_palette_ = nullptr;
  // Goes from the front palette through those waiting behind it. With the projects palette open
  // over the command palette the loop runs twice. Stopping after the first would leave a hidden
  // widget behind until the window closes.
  while (view) {
    disconnect(view, nullptr, this, nullptr);
    SearchPaletteView* back = view->back_palette();
    view->hide();
    // This can run inside a signal of the same view, so the deletion waits for the event loop.
    view->deleteLater();
    view = back;
  }
  // The window takes the keys again.
  composer_->input()->setFocus(Qt::OtherFocusReason);
}

void Workspace::show_terminal() {
  // toggle_terminal() would leave the section if it were already shown, so it is called just when
  // another one is.
  if (panel_->effective_sidebar_tab() != SidebarSection::Terminal) toggle_terminal();
}

void Workspace::run_search_action(const SearchAction& action) {
  switch (action.kind) {
    case SearchActionKind::RunCommand:
      if (run_action_) run_action_(action.text);
      return;
    case SearchActionKind::OpenThread:
      panel_->open_thread(action.thread);
      return;
    case SearchActionKind::OpenProject:
      // set_project() drops the git facts and the followed work folder, so choosing the folder
      // that is already open does nothing.
      if (!action.folder || (folder_ && same_path(*folder_, *action.folder))) return;
      set_project(action.folder);
      return;
    case SearchActionKind::TerminalCommand:
      // The section comes first, then the page. action.text holds the page's id here, whereas for
      // RunCommand it holds the action's name.
      show_terminal();
      terminal_workspace_->model().select_page(action.text);
      return;
    case SearchActionKind::SwitchToTerminal:
      show_terminal();
      return;
    case SearchActionKind::MoreProjects:
      // Handled as the palette answers: it opens the projects palette.
      return;
    case SearchActionKind::NewThread:
      panel_->new_thread_in_folder(action.folder);
      return;
    case SearchActionKind::NewProject:
      panel_->open_project_dialog(std::nullopt);
      return;
    case SearchActionKind::ChangeTheme:
      if (open_settings_) open_settings_(SettingsPage::Appearance, std::nullopt, std::nullopt);
      return;
  }
}

// The hint is kept as well as handed out, because the surface view may not exist yet. The header's
// call comes last, as it moves the function away.
void Workspace::set_key_hint(std::function<std::string(std::string_view, std::string_view)> hint) {
  sidebar_->set_key_hint(hint);
  key_hint_ = hint;
  if (surface_view_) surface_view_->set_key_hint(hint);
  header_->set_key_hint(std::move(hint));
  schedule_refresh();
}

// Makes a folder, or none, the window's project. Facts of the old folder are dropped first, then
// the panel, the title, the git watch and the side panels are brought in line, and the redraw
// follows later.
void Workspace::set_project(const std::optional<std::filesystem::path>& folder) {
  folder_ = folder;
  // watch_git() below picks its folder from follow_ and folder_ together. A work folder left from
  // the earlier chat would still take part in that choice.
  follow_.work_folder.reset();
  git_facts_.reset();
  panel_->open_project_folder(folder);
  std::optional<std::string> name;
  if (folder) name = core::project_display_name(*folder);
  title_ = QString::fromStdString(workspace_window_title(name, kTitle));
  Q_EMIT title_changed(title_);
  watch_git();
  update_side_panels();
  schedule_refresh();
}

void Workspace::watch_git() {
  const std::optional<std::filesystem::path>& shown = shown_folder(follow_, folder_);
  // While the folder stays the same the subscription is kept. Subscribing again would throw away
  // the facts already received and leave the view without any until the next answer.
  if (git_sub_ && same_path(git_folder_, shown)) return;
  // The old subscription ends before git_folder_ changes, so that the old folder's facts are not
  // taken in under the new one.
  git_sub_.reset();
  git_folder_ = shown;
  git_facts_.reset();
  // Without pollers or without a folder the watch ends here, with no subscription and no facts.
  if (!git_ || !shown) return;
  // Copied because the callback outlives this call and compares against the folder it was made
  // for, while git_folder_ moves on.
  const std::filesystem::path watched = *shown;
  git_sub_ = git_->subscribe(std::nullopt, watched, [this, watched](const GitFacts& facts) {
    // Facts land only where they were asked for.
    if (!same_path(git_folder_, watched)) return;
    // Polls often bring the same facts; git_changed goes out when they differ, so listeners do not
    // redraw for nothing.
    if (git_facts_ == facts) return;
    git_facts_ = facts;
    Q_EMIT git_changed();
  });
}

// While the Terminal section shows, the chat selection is not followed: follow_ and the git watch
// stay with the last chat until another section is chosen. Otherwise the git watch moves when the
// followed folder changed, and the side panels and the side area are updated in either case.
void Workspace::sync_with_agent_panel() {
  if (panel_->effective_sidebar_tab() == SidebarSection::Terminal) return update_side_panels();
  const FollowChange change = follow_selection(follow_, panel_selection(*panel_));
  if (change.bot && overview_) overview_->leave_subpage();
  if (change.folder) watch_git();
  update_side_panels();
  push_side_area_state();
}

// Requests arrive from the panel's signal and also from this window's own parts: the composer, the
// bot view, the bot dialogs and the workspace menu build a request and call this directly. What a
// kind of request does is therefore decided in one place.
void Workspace::handle_panel_request(const AgentPanelRequest& request) {
  using K = AgentPanelRequestKind;
  switch (request.kind) {
    case K::SetProject:
      if (set_project_switches(folder_, request.path)) set_project(request.path);
      return;
    case K::FilesChanged:
    case K::RefreshSettings:
    case K::CloseOverview:
      schedule_refresh();
      return;
    case K::ShowFile:
    case K::RevealFile: {
      if (!request.path) return;
      // A path in a request may be meant relative to where the chat works, so the window's folder,
      // the work folder and the remote location go in as its base. The result names the device
      // too, and both branches pass it on with the path.
      const ResolvedLocation at =
          resolve_request_location(RequestBase{folder_, follow_.work_folder, follow_.remote_location}, request);
      if (request.kind == K::ShowFile) preview_file(at.device, at.path);
      else surfaces_->show_in_files(at.device, at.path);
      return;
    }
    case K::OpenTerminal:
      surfaces_->open_terminal(request.device, request.text);
      return;
    case K::OpenUrl:
      if (overview_ && overview_->isVisible()) overview_->close_overview();
      // The device named by the link itself wins; the request's device is used when the link names
      // none. An item that holds no link opens nothing.
      if (const auto url = url_item(request.item)) surfaces_->open_url(url->url, url->device ? url->device : request.device);
      return;
    case K::ShowUiCard:
      if (overview_ && overview_->isVisible()) overview_->close_overview();
      if (const auto card = card_item(request.item)) surfaces_->show_ui_card(*card);
      return;
    case K::ShowInSurfaces:
      // What shows over the window goes first.
      delete project_dialog_.data();
      if (overview_ && overview_->isVisible()) overview_->close_overview();
      surfaces_->show_item(request.text.value_or(""), request.item);
      return;
    case K::OpenFolderInEditor:
      open_editor_from_main_window(this, request.device, request.path, git_, [this] { start_new_chat(); });
      return;
    case K::OpenProjectDialog:
      open_project_dialog(request);
      return;
    case K::OpenCloudAgentSettings:
    case K::OpenWebhookBotSettings:
      // Settings on Integrations, its tab and its device picker set to the
      // request's device (this computer when none).
      if (overview_ && overview_->isVisible()) overview_->close_overview();
      // With the settings hook the page, the device and the tab are all passed on. Without it the
      // general settings action is the fallback, and it can carry none of them.
      if (open_settings_) {
        open_settings_(SettingsPage::Integrations, request.device,
                       request.kind == K::OpenCloudAgentSettings ? IntegrationsTab::CloudAgent : IntegrationsTab::ZariBot);
      } else if (run_action_) {
        run_action_(a::OpenSettings.name);
      }
      return;
    case K::OpenAgentSettings:
    case K::OpenAutomationSettings:
    case K::OpenWorkspaceSettings:
    case K::EditScheduledTask:
      if (run_action_) run_action_(a::OpenSettings.name);
      return;
    case K::ChooseModel:
      show_overview_model_picker();
      return;
  }
}

QWidget* Workspace::project_filter() const { return project_filter_; }

// Made at the first use and kept as a child of this window. The caller feeds its model before each
// opening.
ProjectFilterPopover* Workspace::ensure_project_filter() {
  if (project_filter_) return project_filter_;
  project_filter_ = new ProjectFilterPopover(this);
  project_filter_->chosen = [this](const ProjectFilterEvent& e) { apply_project_filter_event(*panel_, e); };
  return project_filter_;
}

ProjectPickerPopover* Workspace::ensure_project_picker() {
  if (project_picker_) return project_picker_;
  project_picker_ = new ProjectPickerPopover(this);
  project_picker_->picked = [this](const ProjectPickerEvent& e) {
    using K = ProjectPickerEvent::Kind;
    if (e.kind == K::PickProject) panel_->open_project_folder(e.folder);
    if (e.kind == K::NoProject) panel_->open_project_folder(std::nullopt);
    if (e.kind == K::NewProject) panel_->open_project_dialog(std::nullopt);
    if (e.kind == K::NewBot && bot_dialogs_) bot_dialogs_->open_bot_dialog(std::nullopt);
  };
  return project_picker_;
}

// Opens the dialog for a new project, or for an existing one when the request has a path. The
// answer is applied through the panel, not written here.
void Workspace::open_project_dialog(const AgentPanelRequest& request) {
  // A dialog that is still open is replaced. project_dialog_ reads null when there is none, and
  // deleting null does nothing.
  delete project_dialog_.data();
  std::optional<ExistingProject> project;
  // Looked up by path in the current state and workspace, so the dialog starts from what is stored
  // now.
  if (request.path) project = existing_project(state_ ? state_() : nullptr, workspace_id_, *request.path);
  QPointer<Workspace> guard(this);
  const Post post = [guard](std::function<void()> f) {
    if (guard) QMetaObject::invokeMethod(guard.data(), std::move(f), Qt::QueuedConnection);
  };
  auto dialog = std::make_shared<ProjectDialog>(request.device, std::move(project),
                                                project_image_converter(blocking_pool_runner(), post));
  auto* modal = new ProjectDialogModal(dialog, this, folder_picker_ops_);
  project_dialog_ = modal;
  dialog->events.connect([this, modal](const ProjectDialogEvent& event) {
    // The modal closes on every answer, then the change is made.
    modal->hide();
    // The event comes from inside the modal, so it is deleted from the event loop and not while
    // its own handler still runs.
    modal->deleteLater();
    // Cleared just when it still points to this modal; a newer dialog must keep its place.
    if (project_dialog_ == modal) project_dialog_.clear();
    // Run after the modal is hidden, so a failure message is not covered by it.
    auto applied = apply_project_dialog_event(*panel_, event);
    if (!applied.ok()) report_failure(applied.error());
  });
  modal->open();
  // The name field takes the keys once the modal shows.
  QPointer<ProjectDialogModal> shown(modal);
  // The modal is the timer's context, so the call is dropped if it is deleted before the event
  // loop gets there.
  QTimer::singleShot(0, modal, [shown] {
    if (shown) shown->view()->name_input()->setFocus(Qt::OtherFocusReason);
  });
}

// Entering remembers the section that was shown and leaving returns to it. From Bots, the first
// call stores Bots and shows Terminal, and the second shows Bots again.
void Workspace::toggle_terminal() {
  const SidebarSection shown = panel_->effective_sidebar_tab();
  if (shown == SidebarSection::Terminal) {
    panel_->set_sidebar_tab(before_terminal_);
    return;
  }
  before_terminal_ = shown;
  panel_->set_sidebar_tab(SidebarSection::Terminal);
}

void Workspace::toggle_sidebar() {
  widths_.sidebar_visible = !widths_.sidebar_visible;
  // The side area is told and the panels are laid out at once, so the sidebar moves with the
  // click. The header's look follows with the scheduled redraw.
  push_side_area_state();
  relayout();
  schedule_refresh();
}

void Workspace::resize_panel(PanelDivider which, float row_width, float x) {
  // The namespace is spelled out because the method has the same name and would hide the free
  // function. No result means that this drag changes nothing, and widths_ stays as it was.
  const std::optional<float> next = desktop::resize_panel(widths_, which, row_width, x);
  if (!next) return;
  if (which == PanelDivider::Sidebar) widths_.sidebar = *next;
  else widths_.surfaces = *next;
  relayout();
}

// Applies the widths to the widgets. It runs on each resize and each refresh, so it reads what it
// needs anew: the sidebar layout from the preferences and whether the side area is open.
void Workspace::relayout() {
  const MirrorState* s = state_ ? state_() : nullptr;
  widths_.rail_layout = s && s->store.prefs.sidebar_layout == core::SidebarLayout::Left;
  // Checked for a call that comes before setup_side_area() has made the surfaces.
  if (surfaces_) widths_.surfaces_open = surfaces_->visible();
  if (header_) header_->show_surfaces_open(widths_.surfaces_open);
  // widths_ holds the widths that were chosen; these are the ones that fit the window now. They
  // are not written back, so a window made narrow and then wide again returns to the chosen
  // widths.
  const ShownWidths shown = shown_widths(widths_, static_cast<float>(width()));
  sidebar_->setVisible(widths_.sidebar_visible);
  sidebar_divider_->setVisible(widths_.sidebar_visible);
  if (widths_.sidebar_visible) sidebar_->setFixedWidth(static_cast<int>(shown.sidebar));
  if (surfaces_) layout_side_area(shown.surfaces);
  // The buttons overlap the panels without being in their layout, and a panel shown or raised
  // later must not cover them.
  window_buttons_->raise();
}

void Workspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void Workspace::set_state_reader(std::function<const MirrorState*()> state) {
  state_ = std::move(state);
  // Follows the selection with the new state first, then draws at once and not through
  // schedule_refresh(), so the window holds real content as soon as the reader is set.
  sync_with_agent_panel();
  refresh();
}

void Workspace::set_window_hooks(std::function<bool(const std::string&)> raise,
                                 std::function<void(const std::string&)> open) {
  panel_->raise_window_showing = std::move(raise);
  open_workspace_window_ = std::move(open);
}

// Makes the terminal view for a workspace and puts it in the place of the old one, if there is
// one. terminal_device_ is read here, so the caller sets it before the call.
void Workspace::make_terminal_workspace(std::optional<std::string> id,
                                        const std::optional<std::filesystem::path>& folder) {
  // Asked before the old view is taken out, when it can still be seen that the focus lies inside
  // it. The new view then takes the focus over.
  const bool focused = terminal_workspace_ && terminal_workspace_->isAncestorOf(QApplication::focusWidget());
  // Noted before id is moved into the view; follow_terminal_workspace() compares against it to
  // tell whether a new view is needed.
  terminal_for_ = id;
  auto* made = new TerminalWorkspaceView(std::move(id), folder, content_, terminal_device_, kit_);
  connect(made, &TerminalWorkspaceView::pasteFailed, this,
          [](const QString& message) { report_failure(base::Error(message.toStdString())); });
  // The page list, the pages and the tab strip live outside the view, in the sidebar and the
  // header. They have to be replaced together with it, or they would go on showing the old view's
  // tabs.
  sidebar_->set_terminal_pages(made->embedded_pages(sidebar_));
  sidebar_->set_terminal_page_list(made->hosted_pages(sidebar_));
  header_->set_terminal_strip(made->hosted_tab_strip(header_));
  content_->addWidget(made);
  if (terminal_workspace_) {
    // The new view comes forward just when the old one was showing. If a chat shows, it stays, and
    // the exchange happens behind it.
    if (content_->currentWidget() == terminal_workspace_) content_->setCurrentWidget(made);
    // removeWidget() takes the view out of the stack without deleting it, so the deletion follows
    // as a step of its own.
    content_->removeWidget(terminal_workspace_);
    terminal_workspace_->deleteLater();
  }
  terminal_workspace_ = made;
  if (focused) made->setFocus(Qt::OtherFocusReason);
}

void Workspace::follow_terminal_workspace() {
  const MirrorState* s = state_ ? state_() : nullptr;
  const core::Workspace* ws =
      s && workspace_id_ ? core::snapshot_find_by_id(s->store.workspaces, *workspace_id_) : nullptr;
  std::optional<std::string> device = ws ? ws->device : std::nullopt;
  // An empty device name means this computer, the same as none.
  if (device && device->empty()) device.reset();
  // This computer's terminals keep the layout the window opened with (for
  // a window opened without a workspace, the one the command line's
  // terminal commands change); a device's workspace has its own there.
  const std::optional<std::string> id = device ? workspace_id_ : opened_for_;
  // Most refreshes end here. In a window opened for "a", a switch to the local workspace "b" still
  // gives id "a" and no device, so the terminals stay. A switch to "c" on another device gives id
  // "c" with that device and makes a new view.
  if (terminal_for_ == id && terminal_device_ == device) return;
  // Must be set before the call below, which hands it to the new view.
  terminal_device_ = std::move(device);
  // A device's folders are its own: no folder of this computer goes there.
  make_terminal_workspace(id, terminal_device_ ? std::nullopt : folder_);
}

// Shows another workspace in this window. An id the state does not hold is passed on without a
// device.
void Workspace::show_workspace(const std::optional<std::string>& id) {
  const MirrorState* s = state_ ? state_() : nullptr;
  std::optional<std::string> device;
  if (s && id)
    for (const auto& ws : s->store.workspaces)
      if (ws.id == *id) device = ws.device;
  // Set before the panel is told: the panel's change handler compares its workspace with this one.
  workspace_id_ = id;
  panel_->set_workspace(id, device);
}

WorkspaceMenuView* Workspace::open_workspace_menu() {
  const HubMirror* m = mirror_ ? mirror_() : nullptr;
  const std::shared_ptr<WorkspaceMenu>& menu = sidebar_->workspace_menu();
  // The menu's model belongs to the sidebar and is kept, so it is filled anew at each opening,
  // while the view over it is made new. Without a mirror no device's reach is known and an empty
  // map is passed.
  refresh_workspace_menu(*menu, state_ ? state_() : nullptr, m ? m->reach : std::map<std::string, core::Reach>{},
                         workspace_id_, this);
  auto* view = new WorkspaceMenuView(menu, kit_->renders, core::local_device_name(), this);
  view->open_below(sidebar_->workspace_switcher());
  return view;
}

void Workspace::on_workspace_menu_event(const WorkspaceMenuEvent& event) {
  // The popup goes first: what follows may open or raise another window.
  for (auto* open : findChildren<WorkspaceMenuView*>(QString(), Qt::FindDirectChildrenOnly)) open->close();
  WorkspaceMenuHandlers h;
  h.switch_to = [this](const std::string& id) { panel_->switch_workspace(id); };
  h.open_in_window = [this](const std::string& id) {
    // A window that already shows the workspace is raised; a new one is opened when raising found
    // none.
    if (panel_->raise_window_showing && panel_->raise_window_showing(id)) return;
    if (open_workspace_window_) open_workspace_window_(id);
  };
  h.create = [this](const std::string& title, const std::optional<std::string>& icon,
                    const std::optional<std::pair<std::string, std::string>>& device) {
    // The new workspace's id comes straight from the panel, so the window can switch to it without
    // waiting for the service.
    const std::string id = panel_->create_workspace(title, icon, device);
    panel_->switch_workspace(id);
  };
  // Settings on its Workspaces page where the window can open it so.
  h.manage = [this] {
    if (open_settings_)
      open_settings_(SettingsPage::Workspaces, std::nullopt, std::nullopt);
    else
      handle_panel_request(AgentPanelRequest(AgentPanelRequestKind::OpenWorkspaceSettings));
  };
  apply_workspace_menu_event(event, h);
}

// Several changes in one go lead to one redraw. If the panel and the hub both report a change
// before the event loop runs again, the first sets the flag and starts the timer, and the second
// returns at once.
void Workspace::schedule_refresh() {
  if (refresh_pending_) return;
  refresh_pending_ = true;
  QPointer<Workspace> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->refresh();
  });
}

void Workspace::refresh() {
  // Cleared at the start, so a change that is reported during this redraw schedules another one
  // and is not lost.
  refresh_pending_ = false;
  if (overview_) overview_->refresh();
  if (bot_dialogs_) bot_dialogs_->refresh_agents();
  // May replace terminal_workspace_, so it runs before that view is put forward below.
  follow_terminal_workspace();
  const MirrorState* s = state_ ? state_() : nullptr;
  // Without a workspace (or one gone) the switcher names this computer.
  std::optional<std::string> workspace_title;
  std::optional<std::string> workspace_icon;
  if (s && workspace_id_)
    for (const auto& ws : s->store.workspaces)
      if (ws.id == *workspace_id_) {
        workspace_title = ws.title;
        workspace_icon = ws.icon;
      }
  if (!workspace_title) workspace_title = core::local_device_name();
  // Without state the sidebar is at the bottom and, further down, its usage is shown.
  const core::SidebarLayout layout = s ? s->store.prefs.sidebar_layout : core::SidebarLayout::Bottom;
  // The activity dots show only while the workspace's device is reached.
  if (const HubMirror* m = mirror_ ? mirror_() : nullptr)
    panel_->set_device_connected(active_device_connected(m->state.store.workspaces, workspace_id_, m->reach));
  sidebar_->set_device_notice(device_notice());
  sidebar_->refresh(layout, s ? s->store.prefs.sidebar_usage : true, *workspace_title, workspace_icon,
                    terminal_workspace_ != nullptr);

  const bool terminal = panel_->effective_sidebar_tab() == SidebarSection::Terminal;
  // Decided anew on each redraw from the panel's section, which makes this the place where chat
  // and terminal change over.
  content_->setCurrentWidget(terminal ? terminal_workspace_ : conversation_column_);
  header_->refresh(
      [&](std::optional<uint64_t> id) {
        // The header calls this for each tab it draws. A tab without an id is a new chat: its
        // summary is asked for with the Empty kind and thread 0, and it returns before a rename or
        // edit label is set.
        ChatTabLook look;
        look.thread = id;
        look.title = core::i18n_translate_owned("New thread");
        if (!s) return look;
        const ChatTabSummary sum = chat_tab_summary(id ? ChatTabKind::Thread : ChatTabKind::Empty, id.value_or(0), *s);
        look.title = sum.title;
        look.busy = sum.working;
        if (sum.kind != ChatTabKind::Thread) return look;
        // The label for an ordinary thread; the branches below replace it for a bot's or a group's
        // chat.
        look.kind_label = "Rename";
        if (const auto* bot = std::get_if<ChatTabBot>(&sum.identity)) {
          look.bot = StackMember{bot->avatar, bot->id};
          // Cloud and webhook bots are not edited here.
          auto record = mirror_find_bot(*s, bot->id);
          look.kind_label = record && record->cloud ? "" : "Edit bot\u2026";
        } else if (std::holds_alternative<ChatTabGroup>(sum.identity)) {
          look.kind_label = "Edit group chat\u2026";
          if (const core::Thread* t = mirror_thread(*s, sum.thread_id))
            look.group = group_avatar_members(*s, *t->group);
        }
        return look;
      },
      widths_.sidebar_visible, terminal);
  // Runs after the sidebar and header have been refreshed, so that the widths are applied to what
  // they now contain.
  relayout();
  show_selected_thread();
  retry_cards_after_turns(s);
}

// Finds turns that ended by comparing the running threads of the last refresh with those of now.
// With {3, 5} before and {5} now, thread 3 has ended. Without state nothing counts as running, so
// each thread that ran before counts as ended.
void Workspace::retry_cards_after_turns(const MirrorState* state) {
  std::set<uint64_t> running;
  if (state)
    running.insert(state->running.begin(), state->running.end());
  bool ended = false;
  for (uint64_t id : running_threads_) ended = ended || running.count(id) == 0;
  // Gathered first and changed afterwards, because set_stopping() alters the list that stopping()
  // gives while the loop would still be walking it.
  std::vector<uint64_t> stopped;
  for (uint64_t id : panel_->stopping())
    if (running.count(id) == 0) stopped.push_back(id);
  for (uint64_t id : stopped) panel_->set_stopping(id, false);
  // Becomes the "before" of the next refresh, so it is replaced after the comparison.
  running_threads_ = std::move(running);
  // Answers of saved secrets cards wait for their thread's turn to end.
  if (ended && card_views_) card_views_->retry_pending();
}

void Workspace::set_mirror(std::function<HubMirror*()> mirror) {
  mirror_ = std::move(mirror);
  // The panel gets functions, not pointers. They ask mirror_ at each call, so they follow a reader
  // that is replaced and give null while there is no mirror.
  panel_->set_state_writer([this]() -> MirrorState* {
    HubMirror* m = mirror_ ? mirror_() : nullptr;
    return m ? &m->state : nullptr;
  });
  panel_->set_unloaded_reader([this]() -> const std::unordered_set<uint64_t>* {
    HubMirror* m = mirror_ ? mirror_() : nullptr;
    return m ? &m->unloaded_remote : nullptr;
  });
  panel_->load_thread = [this](uint64_t id) {
    // The action has the form {"LoadThread": id}. On success there is nothing to do in the reply.
    // On failure the error is noted in the mirror and a redraw is asked for, so the waiting
    // transcript can show it.
    base::codec::Value load = base::codec::Value::object();
    load.set("LoadThread", base::codec::Value(id));
    QPointer<Workspace> self(this);
    hub_->act(std::move(load), [self, id](base::Result<base::codec::Value> r) {
      if (r.ok() || !self) return;
      if (HubMirror* m = self->mirror_ ? self->mirror_() : nullptr) {
        record_undelivered_load(*m, id, r.error());
        self->schedule_refresh();
      }
    });
  };
  refresh_composer();
}

// Tells whether a card's answer could go out now as the next message. For thread 8, a member of
// group chat 5, both 8 and 5 must be idle; for a thread that is no member the two ids are the
// same. Without state the answer is no.
bool Workspace::thread_takes_answer(uint64_t thread) const {
  const MirrorState* state = state_ ? state_() : nullptr;
  if (!state) return false;
  const core::Thread* t = mirror_thread(*state, thread);
  const uint64_t target = t && t->member_of ? *t->member_of : thread;
  return !state->running.count(thread) && !state->running.count(target);
}

// Returns true once the message is handed to the hub, not once it is delivered; a later failure is
// reported by act_reported(). False leaves the answer with the caller, which can try again.
bool Workspace::send_card_answer(uint64_t thread, const std::string& text) {
  // This also makes sure that state_ is set and gives a state, which the next lines use without
  // checking.
  if (!thread_takes_answer(thread)) return false;
  const MirrorState* state = state_();
  const core::Thread* t = mirror_thread(*state, thread);
  const uint64_t target = t && t->member_of ? *t->member_of : thread;
  // The message is formed for the thread it goes to, so the group flag is read from the target and
  // not from the member.
  const core::Thread* group = mirror_thread(*state, target);
  core::UserMessage message;
  message.text = text;
  auto action = composer_send_action(target, group && group->group.has_value(), message);
  if (!action.ok()) {
    report_failure(action.error());
    return false;
  }
  act_reported(std::move(action).value());
  return true;
}

// The cards in agents' replies: drawn by one set of card views per window,
// which keeps each card's state across rows drawn again.
void Workspace::setup_card_views() {
  // The card views name threads as text, the workspace by number. The whole text has to be a
  // number: "12" gives 12, while "12a", an empty text or a number too large for 64 bits gives
  // nothing.
  const auto thread_of = [](const std::string& text) -> std::optional<uint64_t> {
    uint64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
  };
  CardHost host;
  host.send = [this, thread_of](const std::string& thread, const std::string& text) {
    const auto id = thread_of(thread);
    return id && send_card_answer(*id, text);
  };
  host.can_send = [this, thread_of](const std::string& thread) {
    const auto id = thread_of(thread);
    return id && thread_takes_answer(*id);
  };
  host.open_card = [this, thread_of](const core::UiCard& card, const std::string& title, const std::string& thread) {
    const auto id = thread_of(thread);
    // A text that is no thread id opens the card with id 0, whereas sending an answer for it is
    // refused.
    if (surfaces_) surfaces_->open_generative_ui(id.value_or(0), title, card);
  };
  host.workspace = [this, thread_of](const std::string& thread) -> std::optional<std::filesystem::path> {
    const auto id = thread_of(thread);
    const MirrorState* state = state_ ? state_() : nullptr;
    const core::Thread* t = (id && state) ? mirror_thread(*state, *id) : nullptr;
    // A thread with a machine set works in a folder there, so no local path is given for its
    // cards.
    if (!t || t->machine) return std::nullopt;
    return t->project;
  };
  // There may be no theme for this widget yet; the cards then start with a default one and are
  // corrected when first drawn.
  const BuiltTheme* theme = theme_of(this);
  card_views_ = new CardViews(app_card_views_setup(std::move(host), theme ? *theme : BuiltTheme{}), *kit_, this);
  connect(card_views_, &CardViews::cards_changed, conversation_, [this] { conversation_->cards_changed(); });
  connect(card_views_, &CardViews::pictures_drawn, conversation_,
          [this](const std::vector<QWidget*>& cards) { conversation_->cards_redrawn(cards); });
  conversation_->set_card_renderer([this](const ReplyCard& c, QWidget* parent) -> QWidget* {
    // Read at each drawing, so cards follow a theme that changed after the views were made.
    if (const BuiltTheme* now = theme_of(this)) card_views_->set_theme(*now);
    // A reply card holds either a choice found in the text or a full card. The second branch reads
    // c.card without a check, so one of the two must be set.
    if (c.choice) {
      return card_views_->render_detected_choice(std::to_string(c.thread), c.reply, *c.choice, c.interactive,
                                                 c.next_user_text, parent);
    }
    return card_views_->render_ui_card(CardKey{std::to_string(c.thread), c.reply, c.segment}, *c.card,
                                       c.interactive, c.next_user_text, parent);
  });
}

// Made when the first bot or group chat is shown, so a window without one does without it. Later
// calls return the same view.
BotConversationView* Workspace::ensure_bot_view() {
  if (bot_view_) return bot_view_;
  bot_view_ = new BotConversationView(kit_, conversation_column_);
  bot_view_->set_lookups(transcript_lookups(*panel_));
  // Hidden until show_selected_thread() decides that it is wanted, as it shares the column with
  // the transcript.
  bot_view_->hide();
  // Under the transcript, above the composer.
  column_layout_->insertWidget(column_layout_->indexOf(conversation_) + 1, bot_view_, 1);
  connect(bot_view_, &BotConversationView::open_thread, this, [this](quint64 thread) { panel_->open_thread(thread); });
  connect(bot_view_, &BotConversationView::configure_cloud, this, [this](bool zari, QString device) {
    AgentPanelRequest r(zari ? AgentPanelRequestKind::OpenWebhookBotSettings : AgentPanelRequestKind::OpenCloudAgentSettings);
    if (!device.isEmpty()) r.device = device.toStdString();
    handle_panel_request(r);
  });
  connect(bot_view_, &BotConversationView::switch_model, this, [this](QString bot) {
    // With a bot's id its own dialog opens, where its model is set. An empty id stands for a chat
    // without one and opens the model picker.
    if (!bot.isEmpty()) {
      if (bot_dialogs_) bot_dialogs_->open_bot_dialog(bot.toStdString());
      return;
    }
    handle_panel_request(AgentPanelRequest(AgentPanelRequestKind::ChooseModel));
  });
  connect(bot_view_, &BotConversationView::resend, this, [this](QString text) {
    // Takes the place of the current draft's text; attachments are left as they are, since this
    // signal carries none.
    composer_->model().set_text(text.toStdString());
    composer_->show_model_text();
    composer_->input()->moveCursor(QTextCursor::End);
    composer_->input()->setFocus();
  });
  connect_bot_view_surfaces();
  return bot_view_;
}

// Picks what the conversation column shows, in a fixed order: a bot or group chat, then a device
// notice or nothing when no thread is found, then a remote thread that is not loaded, then one
// with withheld items, and last the transcript. The first that fits returns.
void Workspace::show_selected_thread() {
  const std::optional<uint64_t> id = panel_->selected_thread();
  // The transcript shows whole: what the mirror holds of it undecoded is
  // decoded now.
  if (HubMirror* m = (id && mirror_) ? mirror_() : nullptr) mirror_decode_held(m->state, *id);
  // Comes before the branches, several of which return early, so the composer matches the
  // selection in each case.
  refresh_composer();
  const MirrorState* state = state_ ? state_() : nullptr;
  const core::Thread* t = (state && id) ? mirror_thread(*state, *id) : nullptr;
  // A bot or group chat shows in the bot conversation view.
  std::optional<BotConversation> chat;
  // The thread of a group's member has member_of set and is shown as an ordinary transcript, not
  // as a group chat.
  if (t && t->group && !t->member_of)
    // A chat on another device finds its bot's folder there once; the
    // answer redraws the panel.
    chat = desktop::bot_conversation(*state, t->id, static_cast<int64_t>(core::unix_now()),
                                     [this](const std::string& device, const std::string& bot) {
                                       return panel_->device_bot_folder(device, bot);
                                     });
  // The view is not made for an ordinary thread, but once it exists it must be hidden for one.
  if (chat || bot_view_) ensure_bot_view()->setVisible(chat.has_value());
  conversation_->setVisible(!chat);
  if (chat) return bot_view_->show_conversation(std::move(*chat));
  if (!t) {
    if (auto notice = device_notice()) return conversation_->show_device_notice(notice->icon, notice->title, notice->detail);
    conversation_->show_nothing();
    return;
  }
  const HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  // The mirror knows of this thread but not its items. An error from an earlier try is shown
  // together with whether a new load is running.
  if (mirror && mirror->unloaded_remote.count(*id)) {
    std::optional<std::string> error;
    if (auto e = state->load_errors.find(*id); e != state->load_errors.end()) error = e->second;
    conversation_->show_remote_load(*id, state->loading_remote.count(*id) > 0, std::move(error));
    return;
  }
  if (wait_for_withheld(*id)) return;
  ThreadActivity activity;
  activity.running = state->running.count(*id) > 0;
  // The stopping mark counts only while the turn runs; a mark that is not cleared yet must not
  // show on an idle thread.
  activity.stopping = activity.running && panel_->is_stopping(*id);
  if (auto note = state->notes.find(*id); note != state->notes.end()) activity.note = note->second;
  // A queue that is there but empty counts as nothing queued.
  if (auto queue = state->pending.find(*id); queue != state->pending.end()) activity.queued = !queue->second.empty();
  // Tool texts show paths under the folder the agent works in.
  activity.folder = panel_->thread_work_folder(*id).folder;
  conversation_->show_thread(*t, activity);
}

// Returns true while the thread's items are incomplete, and the caller must then not draw it. It
// is called again on each redraw until the items have come.
bool Workspace::wait_for_withheld(uint64_t id) {
  const MirrorState* state = state_ ? state_() : nullptr;
  if (!state || !mirror_items_withheld(*state, id)) {
    // Forgetting the wait lets the same thread start a new one, with its full delay, should its
    // items be withheld again.
    withheld_wait_.reset();
    withheld_wait_shown_ = false;
    return false;
  }
  HubRequests requests = hub_requests_;
  // Works for a window whose requests were never set, by falling back on its own hub.
  if (!requests.hub) requests.hub = hub_;
  // A window without a pull function can't fetch at all. That is not a failure to tell the user
  // about, least of all on each redraw.
  const bool can_pull = static_cast<bool>(requests.pull);
  // Redraws pass here again while the answer is awaited, so this relies on hub_fetch_whole() not
  // pulling a thread twice that it is already fetching.
  hub_fetch_whole(requests, {id}, [report = requests.report, can_pull](base::Status pulled) {
    if (!pulled.ok() && can_pull && report) report(pulled.error());
  });
  // The timer starts once per thread and not on each redraw, which would push the loading message
  // further and further away.
  if (withheld_wait_ != id) {
    // The service answers at once: what the view showed stays until the
    // items come, unless that takes long enough to be seen.
    withheld_wait_ = id;
    withheld_wait_shown_ = false;
    QPointer<Workspace> self(this);
    QTimer::singleShot(kWithheldWaitShown, this, [self, id] {
      // The user may have moved on. With thread 7 clicked first and thread 9 after 50 ms, the
      // timer of 7 finds 9 here and does nothing; 9 has a timer of its own.
      if (!self || self->withheld_wait_ != id) return;
      self->withheld_wait_shown_ = true;
      // Comes back into this method with the flag set, and so reaches the loading message below.
      self->show_selected_thread();
    });
  }
  if (withheld_wait_shown_) conversation_->show_remote_load(id, true, std::nullopt);
  return true;
}

// The notice for the active device when the mirror's reach gives cause for one; nothing without a
// mirror or when the device needs none.
std::optional<RemoteDeviceNotice> Workspace::device_notice() const {
  const HubMirror* m = mirror_ ? mirror_() : nullptr;
  if (!m) return std::nullopt;
  auto target = remote_device_notice_target(panel_->active_device(), m->reach, core::ssh_device_has_core);
  if (!target) return std::nullopt;
  // The workspace keeps its device's name, which is passed as a fallback for a device the mirror
  // has no name for.
  std::optional<std::string> fallback;
  if (workspace_id_)
    if (const core::Workspace* ws = core::snapshot_find_by_id(m->state.store.workspaces, *workspace_id_))
      fallback = ws->device_name;
  return remote_device_notice(target->second, device_display_name(m->state, target->first, fallback));
}

// Hands the bot dialogs what they need as functions, so they do not know the workspace itself.
// Each reads its value when called, which matters for the state and the requests, as both are set
// after construction.
void Workspace::wire_bot_dialogs() {
  BotDialogsHost host;
  host.window = this;
  host.kit = kit_;
  host.requests = [this] { return hub_requests_; };
  host.state = [this] { return state_ ? state_() : nullptr; };
  host.workspace = [this] { return panel_->active_workspace(); };
  host.composer = [this] {
    // A new bot starts from the composer's present device, agent, model and effort.
    const ComposerContext& c = composer_->model().context();
    return std::pair(c.device, BotDialogDefaults{c.choice_agent, c.choice_model, c.choice_effort});
  };
  host.open_thread = [this](uint64_t thread) { panel_->open_thread(thread); };
  host.open_bot_chat = [this](const std::string& bot) {
    // set_hub_requests() sets this function; before that the request has no effect.
    if (panel_->open_bot_chat) panel_->open_bot_chat(bot);
  };
  host.show_bots = [this] { panel_->set_sidebar_tab(SidebarSection::Bots); };
  host.agent_settings = [this](std::optional<std::string> device) {
    AgentPanelRequest r(AgentPanelRequestKind::OpenAgentSettings);
    r.device = std::move(device);
    handle_panel_request(r);
  };
  host.agent_terminal = [this](std::optional<std::string> device, std::optional<std::string> command) {
    AgentPanelRequest r(AgentPanelRequestKind::OpenTerminal);
    r.device = std::move(device);
    r.text = std::move(command);
    handle_panel_request(r);
  };
  host.toggle_favorite = [this](const std::string& agent, const std::string& model) {
    HubMirror* mirror = mirror_ ? mirror_() : nullptr;
    if (!mirror) return;
    // The favourite is written to the mirror's preferences, saved to the service, and shown in the
    // composer at once without waiting for the service.
    toggle_favorite(mirror->state.store.prefs, agent, model);
    hub_->save();
    refresh_composer();
  };
  host.composer_models = [this](const std::string& agent) { composer_->picker().ensure_models(agent); };
  host.confirm_delete_thread = [this](uint64_t thread) { panel_->confirm_delete_thread(thread); };
  host.choose_device_folder = [this](QWidget* over, const std::string& device,
                                     std::function<void(std::optional<std::filesystem::path>)> done) {
    // The layer covers the dialog that asked for it, or the whole window when no widget is named.
    open_shared_folder_layer(over ? over : this, device_picker_ops(this, device), std::move(done));
  };
  bot_dialogs_ = new BotDialogs(std::move(host), this);
  sidebar_->bot_row_menu = [this](const BotsRowLook& row, QPoint at) { bot_dialogs_->row_menu(row, this)->popup(at); };
  sidebar_->new_bot = [this] { bot_dialogs_->open_bot_dialog(std::nullopt); };
  sidebar_->new_group_chat = [this] { bot_dialogs_->open_group_dialog(std::nullopt); };
}

void Workspace::set_hub_requests(HubRequests requests) {
  hub_requests_ = std::move(requests);
  QPointer<Workspace> self(this);
  // The requests are read from the workspace at the time of the call, so a later
  // set_hub_requests() takes effect. The window is checked twice because opening the chat answers
  // later, when it may be gone.
  panel_->open_bot_chat = [self](const std::string& bot) {
    if (!self) return;
    self->bot_chats_.open(self->hub_requests_, bot, [self](uint64_t thread) {
      if (self) self->panel_->open_thread(thread);
    });
  };
}

// The answer is a list whose order carries the meaning: thread 7, request "r1" and decision "yes"
// become {"Answer": [7, "r1", "yes"]}.
void Workspace::send_answer(uint64_t thread, const QString& request_id, const QString& decision) {
  base::codec::Value triple = base::codec::Value::array();
  triple.push_back(base::codec::Value(thread));
  triple.push_back(base::codec::Value(request_id.toStdString()));
  triple.push_back(base::codec::Value(decision.toStdString()));
  base::codec::Value action = base::codec::Value::object();
  action.set("Answer", std::move(triple));
  act_reported(std::move(action));
}

// Sends an action whose success needs no reply and shows a failure to the user. Once the window is
// gone the failure is dropped.
void Workspace::act_reported(base::codec::Value action) {
  QPointer<Workspace> self(this);
  hub_->act(std::move(action), [self](base::Result<base::codec::Value> r) {
    if (!r.ok() && self) report_failure(r.error());
  });
}

void Workspace::refresh_composer() {
  const MirrorState* state = state_ ? state_() : nullptr;
  // Without state the composer keeps its earlier context.
  if (!state) return;
  const HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  const std::optional<uint64_t> chosen = panel_->selected_thread();
  // Steering needs the thread to be in the mirror's steer set; with no thread or no mirror it is
  // off.
  const bool can_steer =
      chosen && mirror && mirror->steer.count(*chosen) > 0;
  const auto [device, folder] = new_chat_location();
  // The same place that composer_new_chat() uses, so the folder shown is the one a new chat will
  // start in.
  composer_->set_folder(folder, device);
  composer_->model().set_context(composer_context_of(*state, chosen, composer_choice_agent(*state, chosen), can_steer,
                                                     core::unix_now(), mirror ? &mirror->reach : nullptr));
}

std::pair<std::optional<std::string>, std::optional<std::filesystem::path>> Workspace::new_chat_location() const {
  const std::optional<std::string>& device = panel_->active_device();
  // Without a device the window's own folder is used. With one, folder_ would be a path of this
  // computer, so the panel's active folder is taken.
  if (!device) return {std::nullopt, folder_};
  return {*device, panel_->active_folder(nullptr)};
}

// Builds the thread for a first message but does not add it to the mirror; submit_composer() does.
// Gives nothing without a mirror or while no agent is chosen, and then nothing is sent.
std::optional<core::Thread> Workspace::composer_new_chat(std::string_view text) const {
  HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  const ComposerContext& context = composer_->model().context();
  if (!mirror || !context.choice_agent) return std::nullopt;
  const MirrorState& state = mirror->state;
  // New chats run on the workspace's device, in the folder kept for it.
  std::optional<NewChatDevice> device;
  const auto [on, project] = new_chat_location();
  if (on) device = NewChatDevice{*on, mirror_device_name(state, *on)};
  return composer_new_thread(state.store.prefs, *context.choice_agent, text, project, workspace_id_, device);
}

void Workspace::submit_composer() {
  ComposerModel& model = composer_->model();
  if (!model.can_send()) return;
  // Text, files and context are copied because opening a new thread below refreshes the composer,
  // and because the reply must name exactly what was sent even if the user has typed on.
  const std::string text = model.text();
  const std::vector<std::filesystem::path> files = model.attachments();
  const ComposerContext context = model.context();
  uint64_t thread = 0;
  if (context.thread) {
    thread = *context.thread;
  } else {
    // A new chat: the thread goes into the mirror, and from there to the
    // service with the edits that precede the message.
    HubMirror* mirror = mirror_ ? mirror_() : nullptr;
    std::optional<core::Thread> draft = composer_new_chat(text);
    if (!mirror || !draft) return;
    core::Thread made = std::move(*draft);
    composer_->apply_new_chat(made);
    // Taken before the thread is moved into the mirror on the next line.
    thread = made.id;
    hub_mirror_add_made_thread(*mirror, std::move(made));
    // Opened after it was added, so the panel finds the thread under its id.
    panel_->open_thread(thread);
  }
  auto action = composer_send_action(thread, context.group, composer_message(text, files));
  if (!action.ok()) {
    report_failure(action.error());
    return;
  }
  // Only what was sent leaves the composer, and only once the service took
  // it; a refusal keeps it for another try.
  QPointer<Workspace> self(this);
  hub_->act(std::move(action).value(), [self, text, files](base::Result<base::codec::Value> r) {
    if (!self) return;
    if (!r.ok()) {
      report_failure(r.error());
      return;
    }
    self->composer_->model().sent(text, files);
    self->composer_->show_model_text();
  });
}

void Workspace::stop_turn() {
  const ComposerContext& context = composer_->model().context();
  // A new chat has no turn that could be stopped.
  if (!context.thread) return;
  stop_thread_turn(*context.thread, context.group);
}

void Workspace::stop_thread_turn(uint64_t thread, bool group) {
  // A running thread shows "stopping" until its turn has ended or the stop
  // failed.
  const MirrorState* state = state_ ? state_() : nullptr;
  // Marked just for a thread that runs, since it is the end of a running turn that clears the
  // mark, in retry_cards_after_turns().
  if (state && state->running.count(thread) > 0) panel_->set_stopping(thread, true);
  QPointer<Workspace> self(this);
  hub_->act(composer_stop_action(thread, group), [self, thread](base::Result<base::codec::Value> r) {
    // On success the mark stays: the stop was accepted, but the turn may take a while to end.
    if (r.ok()) return;
    report_failure(r.error());
    if (self) self->panel_->set_stopping(thread, false);
  });
}

// With a thread selected its own access changes; without one the preference for new chats does.
// Either way the mirror is written, then saved and shown.
void Workspace::set_access(const std::string& text) {
  HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  if (!mirror) return;
  // The access menu offers the four levels only.
  const auto access = core::parse_access_level(text);
  // A text that is no access level changes nothing.
  if (!access) return;
  const std::optional<uint64_t> chosen = panel_->selected_thread();
  core::Thread* thread = chosen ? mirror_thread(mirror->state, *chosen) : nullptr;
  if (thread) {
    thread->access = *access;
  } else {
    mirror->state.store.prefs.access = *access;
  }
  hub_->save();
  refresh_composer();
}

void Workspace::reload_agents() {
  HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  if (!mirror) return;
  // The entry without a device is this computer's. Dropping it before the refresh keeps the
  // composer from showing the old result while the new detection runs. The empty value sent with
  // Detect asks for the same one.
  mirror->state.agents.erase(std::nullopt);
  refresh_composer();
  base::codec::Value detect = base::codec::Value::object();
  detect.set("Detect", base::codec::Value());
  act_reported(std::move(detect));
}

void Workspace::detect_agents_on_new_service() {
  // Each service run detects the agents when asked: once per run this
  // window finds itself on, the first on its first frame (also when the
  // agents are known already). A failure waits for the next run.
  const std::string& instance = hub_->instance();
  // An empty instance means there is no service run to ask yet.
  if (instance.empty() || detected_on_ == instance) return;
  // Noted before the request goes out, so a hub change that arrives meanwhile does not ask a
  // second time.
  detected_on_ = instance;
  const std::optional<std::string>& device = panel_->active_device();
  base::codec::Value detect = base::codec::Value::object();
  detect.set("Detect", device ? base::codec::Value(*device) : base::codec::Value());
  hub_->act(std::move(detect), [](base::Result<base::codec::Value>) {});
}

void Workspace::start_new_chat() {
  panel_->new_chat_tab();
  // Drawn at once and not with the scheduled refresh, so the composer already has the new chat's
  // context when it takes the focus.
  show_selected_thread();
  composer_->input()->setFocus(Qt::OtherFocusReason);
}

// The queued prompts shown belong to the thread in the composer's context, so that thread is used.
// Without one, or without state, nothing happens.
void Workspace::queued_prompt_action(const QString& turn_id, QueuedControl control) {
  const std::optional<uint64_t> thread = composer_->model().context().thread;
  const MirrorState* state = state_ ? state_() : nullptr;
  if (!thread || !state) return;
  const std::string turn = turn_id.toStdString();
  if (control == QueuedControl::Remove) return act_reported(remove_pending_action(*thread, turn));
  if (control == QueuedControl::Retry) return act_reported(retry_pending_action(*thread, turn));
  // A steer only while that prompt is still the queue's front.
  const auto it = state->pending.find(*thread);
  // The queue is looked up in the current state, and a thread without one passes null. When
  // steer_action() gives nothing, nothing is sent.
  if (auto steer = steer_action(it == state->pending.end() ? nullptr : &it->second, *thread, turn))
    act_reported(std::move(*steer));
}

}  // namespace mirvane::desktop
