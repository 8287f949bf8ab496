// The desktop application once the first snapshot is in. `DesktopShell`
// installs what lives for the whole desktop process, in order: the Hub and
// its link task, the consumers of the window listener's requests, the quit
// handlers and hooks, the update check, the window-closed rule and the
// first windows. `desktop_app_run` runs it in a Qt application on this (the
// main) thread until the application quits.
#pragma once

#include "core/control/window_listener.h"
#include "desktop/hub/hub.h"
#include "desktop/hub/hub_connection.h"
#include "desktop/shell/desktop_windows.h"
#include "desktop/shell/update_check.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

class WindowRequestPump;

struct DesktopLaunch {
  // The window listener's queue; none when the listener did not start.
  std::shared_ptr<core::WindowRequests> requests;
  // What applies snapshots to the mirror, and the first snapshot's text.
  ApplySnapshot apply;
  std::string first;
  // The mirrored hub state the windows are opened from.
  HubStateRead state;
  // The command-line folder: the first window opens on it.
  std::optional<std::filesystem::path> folder;
};

// An application-wide action handler, by its action's name
// ("mirvane::Quit"): what runs when no focused element takes the action.
struct AppAction {
  std::string name;
  std::function<void()> run;
};

class DesktopShell : public QObject {
  Q_OBJECT
 public:
  // Needs the QApplication; opens the first windows.
  explicit DesktopShell(DesktopLaunch launch, QObject* parent = nullptr);
  ~DesktopShell() override;

  Hub& hub() { return *hub_; }
  DesktopWindows& windows() { return *windows_; }
  // In registration order: `Quit`, `QuitCompletely`, `CheckForUpdates` (only
  // when the update check started), `NewWindow`, `Minimize`.
  const std::vector<AppAction>& app_actions() const { return actions_; }

  // Ends the desktop; the service keeps running unless the setting
  // `run_in_background` is JSON false. The windows go at once; stopping the
  // service runs on the blocking pool and the application quits when it
  // returned.
  void quit_desktop();
  // Stops the service, then ends the desktop.
  void quit_completely();

 private:
  void quit(bool stop_service);

  std::shared_ptr<Hub> hub_;
  std::shared_ptr<UpgradeNotice> notice_;
  std::unique_ptr<DesktopWindows> windows_;
  std::unique_ptr<WindowRequestPump> pump_;
  UpdateCheck updates_;
  std::vector<AppAction> actions_;
  bool quitting_ = false;
};

int desktop_app_run(int argc, char** argv, DesktopLaunch launch);

}  // namespace mirvane::desktop
