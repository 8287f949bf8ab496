// The main window's side area: the surface host beside the centre column,
// driven by the window's actions and the panel's selection, with the
// host's events carried out here.
#include "desktop/shell/workspace.h"

#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "desktop/actions/app_actions.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/bots/bot_conversation_view.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/editor/editor_windows.h"
#include "desktop/shell/panel_divider.h"
#include "desktop/style/window_style.h"
#include "desktop/surfaces/side_tabs_keeper.h"
#include "desktop/surfaces/surface_host.h"
#include "desktop/surfaces/views/pr_view.h"
#include "desktop/surfaces/views/qt_background.h"
#include "desktop/surfaces/views/generative_ui_view.h"
#include "desktop/surfaces/views/qt_surfaces.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/surfaces/views/terminal_surface.h"
#include "desktop/surfaces/web/browser_surface.h"
#include "desktop/surfaces/web/preview_surface.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QUrl>

namespace mirvane::desktop {

namespace a = actions;

namespace {

// Handed to the browser, card and pull request surfaces as a plain callback, so the check sits
// here and not with each caller. A URL that is_web_url refuses is dropped silently.
void open_external(const std::string& url) {
  if (is_web_url(url)) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

// The transcript's device text: empty for this computer.
std::optional<std::string> device_of(const QString& device) {
  // The rest of the window names this computer by nullopt, so an empty text must not pass as a
  // device name: "" gives nullopt, "laptop" gives "laptop".
  if (device.isEmpty()) return std::nullopt;
  return device.toStdString();
}

}  // namespace

// Gives the bot view the same file and browser routes that setup_side_area gives the conversation.
// `bot_view_` must exist by now, and `surfaces_` by the time a signal arrives. The signals carry
// the path before the device, while preview_file takes the device first.
void Workspace::connect_bot_view_surfaces() {
  connect(bot_view_, &BotConversationView::open_file, this, [this](QString path, QString device) {
    preview_file(device_of(device), path.toStdString());
  });
  connect(bot_view_, &BotConversationView::open_in_browser, this, [this](QString url, QString device) {
    open_in_browser(url.toStdString(), device_of(device));
  });
}

// Builds the side area from the inside out: the makers for single kinds, the factory around them,
// the host that owns the factory, then the divider and the connections. The row, its layout and
// the conversation must exist already. The view itself is left to surface_view().
void Workspace::setup_side_area() {
  // Read once and copied into the makers below, so previews and pull requests share it.
  const SurfaceBackground background = qt_surface_background();
  // Card pages follow the window's theme as it is now, not as it was
  // when the surface was made.
  const auto generative_ui_deps = [this] {
    GenerativeUiDeps deps = qt_generative_ui_deps(surface_theme_, open_external);
    // Asked of the window at each call; `surface_theme_`, the last theme taken, answers when the
    // window has none.
    deps.dark = [this] {
      const BuiltTheme* now = theme_of(this);
      return now ? now->dark : surface_theme_.dark;
    };
    return deps;
  };
  SurfaceFactory others;
  // Makes a surface from its kind alone. `events` is moved in at most one branch, as each returns;
  // the terminal does without it. Null means the kind is none of these.
  others.create = [this, background, generative_ui_deps](std::string_view kind, const SurfaceContext& context,
                                     HostEvents events) -> SurfaceFactory::ViewPtr {
    if (kind == "terminal") return std::make_unique<TerminalSurface>(context, surface_theme_);
    if (kind == "browser") {
      BrowserDeps deps;
      deps.forward = tunnel_page_forward();
      deps.remote = remote_browser_connect();
      deps.open_external = open_external;
      deps.host_events = std::move(events);
      return std::make_unique<BrowserSurface>(context, std::move(deps), *kit_, surface_theme_);
    }
    if (kind == "preview") {
      // With no project folder the preview starts from an empty path.
      return std::make_unique<PreviewSurface>(context.device, context.folder.value_or(std::filesystem::path()),
                                              std::move(events), qt_preview_deps(background), *kit_, surface_theme_);
    }
    if (kind == "generative_ui") {
      // No card is known when a surface is opened by kind, so thread 0 and a blank title and card
      // fill in. Real cards come through `others.generative_ui` with their own thread.
      return std::make_unique<QtGenerativeUiSurface>(0, GenerativeUiSurface::blank_title(),
                                                     GenerativeUiSurface::blank_card(), std::move(events),
                                                     generative_ui_deps(), *kit_, surface_theme_);
    }
    if (kind == "pull-request") {
      PrSurfaceDeps deps;
      deps.background = background;
      deps.open_external = open_external;
      return std::make_unique<QtPrSurface>(context, std::move(events), std::move(deps), *kit_, surface_theme_);
    }
    return nullptr;
  };
  others.preview = [this, background](const std::optional<std::string>& device, const std::filesystem::path& path,
                                     HostEvents events) -> SurfaceFactory::ViewPtr {
    // Only `create` and `terminal` are wrapped further down to take the theme, so this maker and
    // `generative_ui` take it themselves.
    take_window_theme();
    PreviewDeps deps = qt_preview_deps(background);
    // The project shown now, when the file is on its device.
    const SurfaceContext& shown = surfaces_->context();
    // A file on "laptop" while the project shown is on this computer gets no project.
    if (same_device(device, shown.device)) deps.project = shown.folder;
    return std::make_unique<PreviewSurface>(device, path, std::move(events), std::move(deps), *kit_, surface_theme_);
  };
  others.terminal = [this](const std::optional<std::string>& device,
                           const std::optional<std::string>& command) -> SurfaceFactory::ViewPtr {
    return TerminalSurface::open_detached(device, command, surface_theme_);
  };
  others.generative_ui = [this, generative_ui_deps](std::uint64_t thread, const std::string& title, const core::UiCard& card,
                                HostEvents events) -> SurfaceFactory::ViewPtr {
    take_window_theme();
    return std::make_unique<QtGenerativeUiSurface>(thread, title, card, std::move(events), generative_ui_deps(),
                                                   *kit_, surface_theme_);
  };
  others.command_title = [](const std::string& command) { return command_title(command); };
  others.open_external = open_external;
  // The window's theme comes after the window is made: views made later
  // take the theme shown then.
  SurfaceFactory factory = qt_surface_factory(*kit_, surface_theme_, std::move(others), background);
  // The old maker is moved into the closure, which keeps it alive while the field is replaced by
  // its wrapper. The theme is taken before `make` runs because the makers above read
  // `surface_theme_` when called.
  factory.create = [this, make = std::move(factory.create)](std::string_view kind, const SurfaceContext& context,
                                                            HostEvents events) {
    take_window_theme();
    return make(kind, context, std::move(events));
  };
  factory.terminal = [this, make = std::move(factory.terminal)](const std::optional<std::string>& device,
                                                                const std::optional<std::string>& command) {
    take_window_theme();
    return make(device, command);
  };
  // The factory is moved in, so its wrappers have to be in place by now.
  surfaces_ = std::make_unique<SurfaceHost>(true, std::move(factory));
  surfaces_divider_ = new PanelDividerHandle("surfaces-divider", row_, row_);
  connect(surfaces_divider_, &PanelDividerHandle::moved, this, [this](float x) {
    // The row's width is read at each move, as the window may have been resized since the last
    // one.
    resize_panel(PanelDivider::Surfaces, static_cast<float>(row_->width()), x);
  });
  // Hidden until layout_side_area finds the side area visible and not expanded.
  surfaces_divider_->setVisible(false);
  row_layout_->addWidget(surfaces_divider_);
  host_events_ = surfaces_->events.connect([this](const SurfaceHostEvent& e) { handle_host_event(e); });
  // A host change both lays the window out again and writes the tabs; the write does nothing until
  // restore_side_tabs has made the keeper.
  host_changed_ = surfaces_->changed.connect([this] {
    relayout();
    save_side_tabs();
  });

  // What a reply names opens beside the conversation.
  connect(conversation_, &ConversationView::open_file, this, [this](QString path, QString device) {
    preview_file(device_of(device), path.toStdString());
  });
  connect(conversation_, &ConversationView::open_image, this, [this](QString path, QString device) {
    preview_file(device_of(device), path.toStdString());
  });
  connect(conversation_, &ConversationView::open_folder, this, [this](QString path, QString device) {
    surfaces_->show_in_files(device_of(device), path.toStdString());
  });
  connect(conversation_, &ConversationView::open_in_browser, this, [this](QString url, QString device) {
    open_in_browser(url.toStdString(), device_of(device));
  });
  connect(this, &Workspace::git_changed, this, [this] { refresh_surfaces(); });

  // The action toggles, so using it again closes what it opened.
  add_action_handler(this, a::OpenSurface.name, [this] { toggle_surfaces_panel(); });
  add_action_handler(this, a::ToggleGitPanel.name, [this] { surfaces_->toggle_kind("diff"); });
  add_action_handler(this, a::RefreshProject.name, [this] { refresh_project(); });
}

// Builds a whole new context each time, so nothing carries over from the last one: in the terminal
// section the thread, bot and restriction keep their defaults.
void Workspace::update_side_panels() {
  if (!surfaces_) return;
  SurfaceContext context;
  if (panel_->effective_sidebar_tab() == SidebarSection::Terminal && terminal_workspace_) {
    // The terminal section shown: the side area works where the active
    // terminal does.
    const TerminalLocation at = terminal_workspace_->model().active_location();
    context.device = at.device;
    context.folder = at.folder;
    context.display_folder = at.folder;
  } else {
    // The folder to work in follows the window's location, while the one to display comes from the
    // panel; the two can differ.
    const WorkFolder at = folder_location_of(follow_, folder_);
    context.thread = follow_.remote_chat_thread;
    context.device = at.device;
    context.folder = at.folder;
    context.display_folder = panel_->active_folder(panel_->selected_hub_thread());
    context.bot = follow_.selected_bot;
    // Bot and group chats show only what belongs to no repository.
    context.restricted = follow_.bot_conversation;
  }
  // `context` is moved from here, which is why the folder is read back from the host below.
  surfaces_->update_context(std::move(context));
  // The kept tabs reopen in the first project shown: before it, Files and
  // the others cannot open, and nothing is written over them meanwhile.
  if (surfaces_->context().folder) restore_side_tabs();
}

// Runs at each update that has a folder, but makes the keeper once. If the app's home cannot be
// ensured there is no keeper: saving stays off and the next update tries again.
void Workspace::restore_side_tabs() {
  if (!side_tabs_) {
    if (!core::ensure_app_home().ok()) return;
    side_tabs_ = std::make_unique<SideTabsKeeper>(core::app_home_dir() / "side-tabs.json");
  }
  side_tabs_->restore(*surfaces_);
}

void Workspace::save_side_tabs() {
  if (side_tabs_ && surfaces_) side_tabs_->save(*surfaces_);
}

// The pair is back, then forward. Cursor 0 is the oldest entry, so there is nothing to go back to.
void Workspace::push_side_area_state() {
  if (!surfaces_) return;
  surfaces_->set_sidebar_hidden(!widths_.sidebar_visible);
  surfaces_->set_conversation_nav(std::pair(panel_->history_cursor() > 0, panel_->can_go_forward()));
}

// Carries out what the host asks of the window; an event of a type not listed is ignored.
void Workspace::handle_host_event(const SurfaceHostEvent& event) {
  if (const auto* e = std::get_if<HostOpenFile>(&event)) {
    preview_file(e->device, e->path);
  } else if (const auto* e = std::get_if<HostOpenInEditor>(&event)) {
    open_in_editor_window(e->device, e->path);
  } else if (std::holds_alternative<HostToggleSidebar>(event)) {
    toggle_sidebar();
  } else if (const auto* e = std::get_if<HostNavigateConversation>(&event)) {
    if (e->forward) panel_->history_forward();
    else panel_->history_back();
    // The step changed what is left on either side: going back from cursor 1 to 0 must turn the
    // back button off.
    push_side_area_state();
  } else if (const auto* e = std::get_if<HostSendToThread>(&event)) {
    send_card_answer(e->thread, e->text);
  }
}

void Workspace::preview_file(const std::optional<std::string>& device, const std::filesystem::path& path) {
  // Where no preview can be made the file opens in the editor window.
  if (!surfaces_->open_preview(device, path)) open_in_editor_window(device, path);
}

void Workspace::open_in_editor_window(const std::optional<std::string>& device, const std::filesystem::path& path) {
  open_file_from_main_window(this, device, path, folder_, git_, [this] { start_new_chat(); });
}

// Checked before the branch because the route to another device does not pass through
// open_external.
void Workspace::open_in_browser(const std::string& url, const std::optional<std::string>& device) {
  if (!is_web_url(url)) return;
  // This computer's addresses go to the system browser; another device's
  // open in the window's browser, its localhost through the page tunnel.
  if (!device) return open_external(url);
  surfaces_->open_browser(device, url);
}

void Workspace::refresh_surfaces() {
  if (surfaces_) surfaces_->refresh_all();
}

void Workspace::refresh_project() {
  refresh_surfaces();
  schedule_refresh();
}

// Copies the theme, so the last one stays usable when the window has none to give.
void Workspace::take_window_theme() {
  if (const BuiltTheme* theme = theme_of(this)) surface_theme_ = *theme;
}

// Makes the view once. The theme is taken before the constructor that receives it, and a key hint
// set earlier is passed on here.
SurfaceHostView* Workspace::surface_view() {
  if (surface_view_) return surface_view_;
  take_window_theme();
  surface_view_ = new SurfaceHostView(*surfaces_, *kit_, surface_theme_, row_);
  if (key_hint_) surface_view_->set_key_hint(key_hint_);
  row_layout_->addWidget(surface_view_);
  return surface_view_;
}

// Applies one of three states: hidden, beside the centre at `surfaces_width`, or expanded in the
// centre's place. A side area that was never shown returns early, so no view is made for it.
void Workspace::layout_side_area(float surfaces_width) {
  const bool visible = surfaces_->visible();
  // Made when first shown, in the window's theme.
  if (!visible && !surface_view_) return;
  surface_view();
  // The divider shows only between two visible columns, and the centre gives way only to an
  // expanded view that is visible; hiding that view brings the centre back.
  const bool expanded = visible && surfaces_->expanded();
  surface_view_->setVisible(visible);
  surfaces_divider_->setVisible(visible && !expanded);
  centre_->setVisible(!expanded);
  row_layout_->setStretchFactor(surface_view_, expanded ? 1 : 0);
  if (expanded) {
    // setFixedWidth below sets both the minimum and the maximum, so both are released here;
    // otherwise a view fixed at 400 would stay 400 wide when expanded.
    surface_view_->setMinimumWidth(0);
    surface_view_->setMaximumWidth(QWIDGETSIZE_MAX);
  } else if (visible) {
    surface_view_->setFixedWidth(static_cast<int>(surfaces_width));
  }
}

// The context is brought up to date before the toggle, so what opens belongs to the current
// selection. That update may also restore the kept tabs. The view is made on layout and may still
// be null afterwards, hence the check.
void Workspace::toggle_surfaces_panel() {
  if (!surfaces_) return;
  sync_with_agent_panel();
  update_side_panels();
  surfaces_->toggle_surfaces();
  // The home page takes the keys from the composer: its letters pick a
  // surface.
  if (surfaces_->visible() && surface_view_ && surface_view_->home_page_showing()) surface_view_->focus_home_page();
}

}  // namespace mirvane::desktop
