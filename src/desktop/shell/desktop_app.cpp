#include "desktop/shell/desktop_app.h"

#include "core/control/window_listener.h"
#include "core/db/settings.h"
#include "core/process_flags.h"
#include "desktop/actions/keymap_loader.h"
#include "desktop/hub/hub_connection.h"
#include "desktop/shell/approvals.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/qt_messages.h"
#include "desktop/menu/app_menus.h"
#include "desktop/shell/report_failure.h"
#include "desktop/style/window_style.h"

#include <QApplication>

#include <vector>

namespace mirvane::desktop {

int desktop_app_run(int argc, char** argv, ApplySnapshot apply, const std::string& first,
                    std::shared_ptr<core::WindowRequests> requests) {
  install_qt_message_handler("cannot open a window");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(true);
  auto hub = std::make_shared<Hub>(std::move(apply), first);
  auto notice = std::make_shared<UpgradeNotice>();
  notice->sync();
  KeyDispatcher keys;
  bind_terminal_tab_keys(keys);
  AppMenus menus(keys, [] { return core::db_read_run_in_background(); });
  auto keymap = load_keymap(keys, [&menus] { menus.build_app_menus(); });
  keys.install_on_application();
  SystemAppearance appearance;
  ThemedWindows themes(appearance);
  QObject::connect(&appearance, &SystemAppearance::changed, [&themes] { themes.reapply(); });
  std::vector<std::unique_ptr<MainWindow>> windows;
  auto show_desktop = [&windows, &menus, &themes, hub] {
    if (windows.empty()) {
      windows.push_back(std::make_unique<MainWindow>(hub));
      themes.apply_current_theme(windows.back().get());
      menus.attach(windows.back().get());
    }
    MainWindow* w = windows.front().get();
    w->show();
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  };
  std::unique_ptr<WindowRequestPump> pump;
  if (requests) pump = std::make_unique<WindowRequestPump>(requests, hub, show_desktop);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
    core::window_listener_stop();
    core::mark_app_quitting();
  });
  // The task ends at its next step once the Hub is gone.
  auto link = hub_connection_task(hub, notice, [](const base::Error& e) { report_failure(e); });
  show_desktop();
  const int code = app.exec();
  pump.reset();
  windows.clear();
  hub.reset();
  return code;
}

}  // namespace mirvane::desktop
