#include "desktop/shell/desktop_app.h"

#include "desktop/kit/relabel_widgets.h"

#include "desktop/editor/editor_windows.h"
#include "desktop/service/service_call.h"
#include "desktop/settings/about_page.h"
#include "desktop/settings/login_entry.h"
#include "desktop/settings/service_settings_calls.h"
#include "desktop/settings/settings_window.h"
#include "desktop/shell/desktop_about_links.h"
#include "desktop/shell/tasks_page_wiring.h"
#include "desktop/shell/usage_sources.h"
#include "desktop/shell/integrations_wiring.h"
#include "desktop/projects/workspaces_page.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/workspace.h"
#include "desktop/tasks/tasks_page.h"
#include "platform/process.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include "desktop/usage/usage_collect.h"
#include "desktop/usage/usage_panel.h"

#include "base/diag.h"
#include "core/model/ui_cards/ui_cache_cleanup.h"
#include "core/model/db/settings.h"
#include "core/model/i18n/i18n.h"
#include "core/model/process_flags.h"
#include "core/links/service_ctl/service_command.h"
#include "desktop/actions/app_actions.h"
#include "desktop/actions/keymap_loader.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/hub/blocking.h"
#include "desktop/panel/theme_choice.h"
#include "desktop/shell/approvals.h"
#include "desktop/shell/qt_messages.h"
#include "desktop/shell/report_failure.h"
#include "desktop/style/app_style.h"

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr std::chrono::seconds kStopServiceLimit{5};

// Detached: the application ends when the service has stopped, failed to,
// or not answered within the limit.
QCoro::Task<> stop_service_then_quit() {
  auto ended = std::make_shared<bool>(false);
  QTimer::singleShot(kStopServiceLimit, qApp, [ended] {
    if (*ended) return;
    *ended = true;
    base::diag("stopping the background service: the service did not stop within 5 seconds");
    QCoreApplication::quit();
  });
  auto job = [] { return core::service_stop_running(); };
  base::Status stopped = co_await on_blocking_pool(std::move(job));
  if (*ended) co_return;
  *ended = true;
  if (!stopped.ok()) base::diag("stopping the background service: " + stopped.error().full());
  QCoreApplication::quit();
}

}  // namespace

DesktopShell::DesktopShell(DesktopLaunch launch, QObject* parent)
    : QObject(parent),
      themes_(appearance_),
      hub_(std::make_shared<Hub>(std::move(launch.apply), std::move(launch.first), launch.lane)),
      notice_(std::make_shared<UpgradeNotice>()),
      menus_(keys_, [] { return core::db_read_run_in_background(); }),
      windows_(std::make_unique<DesktopWindows>(hub_, launch.state)),
      state_(std::move(launch.state)),
      mirror_(launch.mirror) {
  requests_.hub = hub_;
  requests_.report = [](const base::Error& e) { report_failure(e); };
  requests_.pull = snapshot_pull_default(
      blocking_pool_runner(), [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); });
  requests_.state = state_;
  connect(&appearance_, &SystemAppearance::changed, this, [this] { themes_.reapply(); });
  notice_->sync();
  // The key map takes the bindings installed before it as its base.
  bind_terminal_tab_keys(keys_);
  model_picker_register_keys(keys_);
  keymap_ = load_keymap(keys_, [this] { menus_.build_app_menus(); });
  keys_.install_on_application();
  if (launch.requests)
    pump_ = std::make_unique<WindowRequestPump>(launch.requests, hub_,
                                                [this] { windows_->show_desktop(); });
  keys_.set_app_handler(actions::Quit, [this] { quit_desktop(); });
  keys_.set_app_handler(actions::QuitCompletely, [this] { quit_completely(); });
  // Every way the application quits withdraws the listener first.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
    core::window_listener_stop();
    core::mark_app_quitting();
  });
  if (updates_.start())
    keys_.set_app_handler(actions::CheckForUpdates, [this] { updates_.request_check(); });
  // Each new window gets its theme before its content is built, so that
  // the content is built and drawn once, in the colours it shows.
  windows_->set_window_style([this](QWidget& w, const std::optional<std::string>& workspace) {
    const MirrorState* s = state_ ? state_() : nullptr;
    // The stored choice, once the state holds the preferences.
    if (!stored_theme_applied_ && s) {
      stored_theme_applied_ = true;
      if (s->store.prefs.theme) themes_.style_apply_theme(*s->store.prefs.theme);
    }
    // A workspace with a theme of its own shows it in its windows.
    if (auto theme = workspace_theme_in(s, workspace)) themes_.apply_window_theme(&w, *theme);
    else themes_.apply_current_theme(&w);
  });
  // And its menu bar once it is built.
  windows_->on_window_created([this, mirror = launch.mirror](MainWindow& w) {
    menus_.attach(&w);
    QPointer<Workspace> view(w.workspace());
    view->set_upgrade_notice(notice_);
    view->set_available_update(updates_.available(), [this] { updates_.request_check(); });
    view->set_action_runner([this, view](std::string_view action) {
      if (view) keys_.dispatch(view, action);
    });
    view->set_key_hint([this](std::string_view text, std::string_view action) { return keys_.key_hint(text, action); });
    view->set_shortcut_text([this](std::string_view action) { return keys_.shortcut_text(action).toStdString(); });
    view->set_mirror(mirror);
    view->set_hub_requests(requests_);
    // The windows' workspaces are remembered as they open and change.
    view->agent_panel().changed.connect([this] { remember_windows(); });
    auto later = [this] { QMetaObject::invokeMethod(this, [this] { remember_windows(); }, Qt::QueuedConnection); };
    later();
    connect(&w, &QObject::destroyed, this, later);
    connect(view, &Workspace::open_agent_settings, this, [this] { open_settings(); });
    connect(view, &Workspace::open_automation_settings, this, [this] { open_settings(SettingsPage::Automation); });
    view->set_settings_opener(
        [this](SettingsPage page, const std::optional<std::string>& device, std::optional<IntegrationsTab> tab) {
          open_settings(page, device, tab);
        });
  });
  connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
    if (windows_ && windows_->windows().empty()) quit_desktop();
  });
  keys_.set_app_handler(actions::NewWindow, [this] { windows_->open_next_project_window(); });
  keys_.set_app_handler(actions::OpenUsage, [this] { open_usage(); });
  keys_.set_app_handler(actions::OpenSettings, [this] { open_settings(); });
  keys_.set_app_handler(actions::Minimize, [] {
    if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
  });
  // Card pictures and pages unused for a month go; they are drawn again
  // when needed.
  blocking_pool_runner()(
      [] { (void)core::prune_ui_cache(core::ui_cache_dir(), std::filesystem::file_time_type::clock::now()); });
  // The link task ends at its next step once the Hub is gone.
  link_ = hub_connection_task(hub_, notice_, [](const base::Error& e) { report_failure(e); });
  windows_->open_first_windows(launch.folder);
}

DesktopShell::~DesktopShell() { release(); }

namespace {

// The clipboard, the browser (web addresses only) and the one-shot timer
// of the Settings pages.
SettingsDesktop qt_settings_desktop() {
  SettingsDesktop desktop;
  desktop.copy_text = [](const std::string& text) {
    if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(QString::fromStdString(text));
  };
  desktop.open_address = [](const std::string& address) {
    auto checked = checked_web_address(address);
    if (checked.ok()) QDesktopServices::openUrl(QUrl(QString::fromStdString(checked.value())));
  };
  desktop.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
    QTimer::singleShot(delay, qApp, std::move(fn));
  };
  return desktop;
}

}  // namespace

void DesktopShell::open_settings(std::optional<SettingsPage> page,
                                 std::optional<std::optional<std::string>> device,
                                 std::optional<IntegrationsTab> tab) {
  QWidget* window = QApplication::activeWindow();
  if (!window || !keymap_) return;
  if (!settings_) {
    const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
    auto exe = platform::current_executable();
    settings_calls_ = std::make_shared<ServiceSettingsCalls>(
        local_service_transport(), blocking_pool_runner(), post, desktop_login_entry_path(),
        exe.ok() ? exe.value() : std::filesystem::path("mirvane"));
    SettingsDesktop desktop = qt_settings_desktop();
    desktop.refresh_hosts = [weak = std::weak_ptr<Hub>(hub_)] {
      if (auto hub = weak.lock()) hub->act(base::codec::Value("RefreshHosts"), [](base::Result<base::codec::Value>) {});
    };
    // The Agents page reads the mirror's detections and preferences and
    // acts through the hub.
    desktop.agents.state = [this]() -> MirrorState* {
      HubMirror* m = mirror_ ? mirror_() : nullptr;
      return m ? &m->state : nullptr;
    };
    desktop.agents.act = [weak = std::weak_ptr<Hub>(hub_)](base::codec::Value action) {
      if (auto hub = weak.lock()) hub->act(std::move(action), [](base::Result<base::codec::Value>) {});
    };
    desktop.agents.save = [weak = std::weak_ptr<Hub>(hub_)] {
      if (auto hub = weak.lock()) hub->save();
    };
    // Agent pictures: the one memo every composer draws from.
    if (KitContext* kit = windows_ ? windows_->kit() : nullptr) {
      desktop.agents.custom_icon = [kit](const std::string& agent) { return kit->agent_pictures.custom_path(agent); };
      desktop.agents.set_icon = [kit](const std::string& agent, const std::optional<std::filesystem::path>& picture) {
        return kit->agent_pictures.set(agent, picture, agent_picture_stamp_now());
      };
    }
    settings_ = std::make_unique<Settings>(settings_calls_, *keymap_, std::move(desktop));
    hub_->changed.connect([this] {
      if (settings_) settings_->agents().mirror_changed();
    });
  }
  SettingsHooks hooks;
  hooks.kit = windows_ ? windows_->kit() : nullptr;
  // The theme of the workspace this window shows; the one applied last
  // once the window is gone.
  hooks.current_theme = [this, shown = QPointer<QWidget>(window)] {
    auto* main = qobject_cast<MainWindow*>(shown.data());
    const HubMirror* m = mirror_ ? mirror_() : nullptr;
    if (!main || !m) return themes_.themes().current();
    return shown_workspace_theme(m->state.store, main->workspace()->agent_panel().active_workspace());
  };
  hooks.set_theme = [this, shown = QPointer<QWidget>(window)](const std::string& id) { choose_theme(shown, id); };
  hooks.typography = [this] { return themes_.themes().typography(); };
  hooks.set_typography = [this](Typography t) { themes_.set_typography(std::move(t)); };
  hooks.language = [this]() -> std::optional<std::string> {
    const HubMirror* m = mirror_ ? mirror_() : nullptr;
    return m ? m->state.store.prefs.language : std::nullopt;
  };
  hooks.set_language = [this](std::uint8_t index) { choose_language(index); };
  {
    // The sidebar of the main window Settings opened over.
    auto panel = [shown = QPointer<QWidget>(window)]() -> AgentPanel* {
      auto* main = dynamic_cast<MainWindow*>(shown.data());
      return main && main->workspace() ? &main->workspace()->agent_panel() : nullptr;
    };
    hooks.sidebar_sections = [this, panel]() -> std::optional<std::array<bool, 4>> {
      const HubMirror* m = mirror_ ? mirror_() : nullptr;
      if (!panel() || !m) return std::nullopt;
      const core::SidebarTabs& t = m->state.store.prefs.sidebar_tabs;
      return std::array<bool, 4>{t.projects, t.chats, t.bots, t.terminal};
    };
    hooks.set_sidebar_section = [panel](std::uint8_t section, bool shown) {
      if (AgentPanel* p = panel(); p && section < 4) p->set_sidebar_section(static_cast<SidebarSection>(section), shown);
    };
  }
  hooks.sidebar_layout = [this] {
    const HubMirror* m = mirror_ ? mirror_() : nullptr;
    return m ? m->state.store.prefs.sidebar_layout : core::SidebarLayout::Bottom;
  };
  hooks.set_sidebar_layout = [this](core::SidebarLayout layout) {
    change_prefs([layout](core::Prefs& p) { p.sidebar_layout = layout; });
  };
  hooks.sidebar_usage = [this] {
    const HubMirror* m = mirror_ ? mirror_() : nullptr;
    return m ? m->state.store.prefs.sidebar_usage : true;
  };
  hooks.set_sidebar_usage = [this](bool on) { change_prefs([on](core::Prefs& p) { p.sidebar_usage = on; }); };
  hooks.font_families = [] {
    std::vector<std::string> out;
    for (const QString& f : QFontDatabase::families()) out.push_back(f.toStdString());
    return out;
  };
  hooks.open_address = qt_settings_desktop().open_address;
  hooks.about_links = desktop_about_links();
  if (updates_.started()) {
    hooks.available_update = updates_.available();
    hooks.update_status = updates_.status();
    hooks.request_update = [this] { updates_.request_check(); };
  }
  hooks.upgrade_notice = notice_;
  hooks.restart_service_now = [notice = notice_] {
    switch_to_new_service(notice, [](const base::Error& e) { report_failure(e); });
  };
  hooks.device_supports_bots = [this](const std::string& device) {
    const HubMirror* m = mirror_ ? mirror_() : nullptr;
    return !m || !m->bots_unsupported.contains(device);
  };
  hooks.page_for = [this, shown = QPointer<QWidget>(window)](SettingsPage page, QWidget* parent) -> QWidget* {
    auto state = [this]() -> const MirrorState* {
      HubMirror* m = mirror_ ? mirror_() : nullptr;
      return m ? &m->state : nullptr;
    };
    auto panel = [shown]() -> AgentPanel* {
      auto* main = dynamic_cast<MainWindow*>(shown.data());
      return main && main->workspace() ? &main->workspace()->agent_panel() : nullptr;
    };
    if (page == SettingsPage::Integrations) return make_integrations_page(*settings_, integrations_wiring(shown), parent);
    if (page == SettingsPage::Workspaces) {
      WorkspacesPageSources sources = hub_workspaces_sources(hub_, state, panel);
      sources.device_usable = mirror_device_usable(mirror_);
      return new WorkspacesPage(*settings_, std::move(sources), hub_, parent);
    }
    return make_tasks_settings_page(
        page, *settings_, window_tasks_sources(hub_tasks_sources(hub_, state, report_failure), mirror_, shown), hub_,
        parent);
  };
  if (device) settings_->follow_device(*device);
  if (tab) settings_->show_integrations_tab(*tab);
  if (page) settings_->select_page(*page);
  open_settings_window(window, *settings_, std::move(hooks));
}

IntegrationsWiring DesktopShell::integrations_wiring(QWidget* window) {
  const QPointer<QWidget> shown(window);
  auto panel = [shown]() -> AgentPanel* {
    auto* main = dynamic_cast<MainWindow*>(shown.data());
    return main && main->workspace() ? &main->workspace()->agent_panel() : nullptr;
  };
  IntegrationsWiring w;
  w.transport = local_service_transport();
  w.runner = blocking_pool_runner();
  w.post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  w.kit = windows_ ? windows_->kit() : nullptr;
  w.requests = requests_;
  w.state = [this]() -> const MirrorState* {
    HubMirror* m = mirror_ ? mirror_() : nullptr;
    return m ? &m->state : nullptr;
  };
  w.active_workspace = [panel]() -> std::optional<std::string> {
    AgentPanel* p = panel();
    return p ? p->active_workspace() : std::nullopt;
  };
  // The chat opens in the main window, then Settings closes.
  w.show_chat = [shown](uint64_t thread) { show_chat_in_main_window(shown, thread); };
  SettingsDesktop desktop = qt_settings_desktop();
  w.copy_text = std::move(desktop.copy_text);
  w.open_address = std::move(desktop.open_address);
  w.after = std::move(desktop.after);
  return w;
}

void DesktopShell::open_usage() {
  const MirrorState* state = state_ ? state_() : nullptr;
  const std::vector<uint64_t> withheld = state ? mirror_withheld_threads(*state) : std::vector<uint64_t>{};
  if (withheld.empty() || !requests_.hub) return show_usage();
  QPointer<DesktopShell> self(this);
  hub_fetch_whole(requests_, withheld, [self](base::Status pulled) {
    if (!self) return;
    if (!pulled.ok()) report_failure(pulled.error());
    self->show_usage();
  });
}

void DesktopShell::show_usage() {
  QWidget* window = QApplication::activeWindow();
  // Over a dialog of a main window (the usage dialog itself), that window's.
  while (window && !qobject_cast<MainWindow*>(window) && window->parentWidget())
    window = window->parentWidget()->window();
  if (!window) return;
  // Each window keeps its own panel state (devices, range, tab) for its life.
  std::shared_ptr<UsagePanelModel>& model = usage_models_[window];
  if (!model) {
    const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
    if (!usage_sources_) usage_sources_ = std::make_shared<MirrorUsageSources>(state_);
    model = std::make_shared<UsagePanelModel>(usage_sources_, usage_runtime_collect(post), [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    });
    usage_load_cache(model, blocking_pool_runner(), post);
    connect(window, &QObject::destroyed, this, [this, window] { usage_models_.erase(window); });
  }
  QWidget* dialog = open_usage_dialog(window, model, windows_ ? windows_->kit() : nullptr);
  // The dialog is a window of its own: it shows the theme of the one it
  // stands over (its workspace's own, else the chosen one).
  auto* main = qobject_cast<MainWindow*>(window);
  std::optional<std::string> own = main ? main->workspace()->agent_panel().workspace_theme() : std::nullopt;
  if (own)
    themes_.apply_window_theme(dialog, *own);
  else
    themes_.apply_current_theme(dialog);
}

void DesktopShell::choose_theme(QWidget* window, const std::string& id) {
  auto* main = qobject_cast<MainWindow*>(window);
  const std::vector<MainWindow*> shown = windows_ ? windows_->windows() : std::vector<MainWindow*>{};
  if (HubMirror* m = mirror_ ? mirror_() : nullptr) {
    choose_workspace_theme(m->state.store, main ? main->workspace()->agent_panel().active_workspace() : std::nullopt,
                           id);
    if (hub_) hub_->save();
    // The other windows keep their workspaces' looks.
    for (MainWindow* w : shown) {
      const std::optional<std::string>& ws = w->workspace()->agent_panel().active_workspace();
      if (w != main && ws) themes_.apply_window_theme(w, shown_workspace_theme(m->state.store, ws));
    }
  }
  themes_.style_apply_theme(id);
  if (main) themes_.apply_window_theme(main, id);
}

void DesktopShell::change_prefs(const std::function<void(core::Prefs&)>& change) {
  HubMirror* m = mirror_ ? mirror_() : nullptr;
  if (!m) return;
  change(m->state.store.prefs);
  if (hub_) hub_->save();
  // Each window redraws as after a change of its panel.
  for (MainWindow* w : windows_ ? windows_->windows() : std::vector<MainWindow*>{})
    w->workspace()->agent_panel().changed.notify();
}

void DesktopShell::choose_language(std::uint8_t index) {
  const std::optional<std::string_view> code = core::i18n_language_code(index);
  const std::uint8_t before = core::i18n_current_language();
  core::i18n_set_language(code ? index : core::i18n_system_language());
  // The open windows speak the new language at once: their fixed texts
  // here, the ones made from the mirror at the redraw below.
  relabel_widgets(before);
  if (HubMirror* m = mirror_ ? mirror_() : nullptr) {
    m->state.store.prefs.language = code ? std::string(*code) : std::string("system");
    if (hub_) hub_->save();
  }
  for (MainWindow* w : windows_ ? windows_->windows() : std::vector<MainWindow*>{})
    w->workspace()->agent_panel().changed.notify();
}

void DesktopShell::release() {
  pump_.reset();
  windows_.reset();
  // The requests hold the Hub too: once nothing does, the link task ends.
  requests_ = HubRequests{};
  hub_.reset();
}

void DesktopShell::remember_windows() {
  HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  if (quitting_ || !windows_ || !mirror) return;
  std::vector<std::string> ids;
  for (MainWindow* w : windows_->windows())
    if (const auto& id = w->workspace()->agent_panel().active_workspace();
        id && std::find(ids.begin(), ids.end(), *id) == ids.end())
      ids.push_back(*id);
  // No window open: the last ones closed, and they open again next time.
  if (ids.empty() || ids == mirror->state.store.prefs.windows) return;
  mirror->state.store.prefs.windows = std::move(ids);
  hub_->save();
}

void DesktopShell::quit_desktop() { quit(!core::db_read_run_in_background()); }

void DesktopShell::quit_completely() { quit(true); }

void DesktopShell::quit(bool stop_service) {
  if (quitting_) return;
  // An editor window with unsaved files asks first; Cancel keeps the app.
  if (!close_editor_windows()) return;
  quitting_ = true;
  core::window_listener_stop();
  core::mark_app_quitting();
  if (!stop_service) {
    QCoreApplication::quit();
    return;
  }
  // The windows go now; the service may take a while.
  windows_->hide_all();
  stop_service_then_quit();
}

int desktop_app_run(int argc, char** argv, const std::function<std::optional<DesktopLaunch>()>& finish) {
  install_qt_message_handler("cannot open a window");
  // No Qt::AA_ShareOpenGLContexts: the GL context web views share is made
  // with the first of them (desktop/webview/web_engine.h), not with every
  // window.
  QApplication app(argc, argv);
  // Before the first window: each window's menu bar makes a hidden
  // extension button, whose picture is read when it first shows; and the
  // menus and popovers of a window show its theme.
  set_app_style();
  // Closing the last window runs the quit rule, which may stop the service
  // before the application ends.
  app.setQuitOnLastWindowClosed(false);
  auto launch = finish();
  if (!launch) return 0;
  DesktopShell shell(std::move(*launch));
  return app.exec();
}

}  // namespace mirvane::desktop
