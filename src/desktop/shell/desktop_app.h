// The desktop application once the first snapshot is in. `DesktopShell`
// installs what lives for the whole desktop process, in order: the themes,
// the Hub and its link task, the key bindings, the consumers of the window
// listener's requests, the application's action handlers and quit hook, the
// update check, the menus, the window-closed rule and the first windows.
// `desktop_app_run` makes the Qt application, gets the launch and runs it on
// this (the main) thread until the application quits.
#pragma once

#include "desktop/settings/settings.h"
#include "desktop/usage/usage_panel_model.h"

#include "core/links/control_socket/window_listener.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/hub/hub.h"
#include "desktop/hub/hub_connection.h"
#include "desktop/hub/hub_requests.h"
#include "desktop/keymap/keymap.h"
#include "desktop/menu/app_menus.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/shell/desktop_windows.h"
#include "desktop/shell/update_check.h"
#include "desktop/style/system_appearance.h"
#include "desktop/style/window_style.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct IntegrationsWiring;

class WindowRequestPump;

struct DesktopLaunch {
  // The window listener's queue; none when the listener did not start.
  std::shared_ptr<core::WindowRequests> requests;
  // What applies snapshots to the mirror, and what the first snapshot,
  // already applied through it, left there.
  ApplySnapshot apply;
  HubApplied first;
  // The lane the Hub's actions travel on (the one `apply` records to).
  std::shared_ptr<ActLane> lane;
  // The mirrored hub state the windows are opened from.
  MirrorStateRead state;
  // The mirror itself, for writing (a new chat's thread) and for what it
  // keeps beside the hub state.
  std::function<HubMirror*()> mirror;
  // The command-line folder: the first window opens on it.
  std::optional<std::filesystem::path> folder;
};

class DesktopShell : public QObject {
  Q_OBJECT
 public:
  // Needs the QApplication; opens the first windows.
  explicit DesktopShell(DesktopLaunch launch, QObject* parent = nullptr);
  ~DesktopShell() override;

  Hub& hub() { return *hub_; }
  // The Hub's requests with their failure report and catch-up pull, for
  // the views that create bots and chats.
  const HubRequests& hub_requests() const { return requests_; }
  DesktopWindows& windows() { return *windows_; }
  // Holds the application's handlers of `Quit`, `QuitCompletely`,
  // `CheckForUpdates` (only when the update check started), `NewWindow` and
  // `Minimize`.
  KeyDispatcher& keys() { return keys_; }
  // A quit has begun (the windows may still be closing).
  bool quitting() const { return quitting_; }

  // Ends the desktop; the service keeps running unless the setting
  // `run_in_background` is JSON false. The windows go at once; stopping the
  // service runs on the blocking pool and the application quits when it
  // returned.
  void quit_desktop();
  // Stops the service, then ends the desktop.
  void quit_completely();

  // After the application's run: closes what is left of the windows and
  // lets go of the Hub, so the link task ends at its next step (which
  // needs the event loop: a pull in flight returns first).
  void release();
  bool link_finished() const { return link_.isReady(); }

 private:
  // The theme picked in Settings for the workspace `window` shows: stored
  // as the chosen theme and as that workspace's own (the workspaces of the
  // other windows keep the one they showed), saved, and applied.
  void choose_theme(QWidget* window, const std::string& id);
  // Stores the interface language (0 to 4, 255 for the system's) and
  // switches the translations; the open windows are relabelled at once.
  void choose_language(std::uint8_t index);
  // Changes the preferences the mirror holds, saves them and redraws every
  // window.
  void change_prefs(const std::function<void(core::Prefs&)>& change);
  void quit(bool stop_service);
  // Stores the workspaces of the open windows as the preference `windows`
  // when they changed (the start-up opens them again).
  void remember_windows();
  // The usage dialog over the active window (its model made at first use),
  // once the transcripts the service withheld have come: every turn's usage
  // counts.
  void open_usage();
  void show_usage();
  // The settings window over the active window (its model made at first
  // use and kept, so the window reopens where it was).
  // Opens Settings over the active window, on `page` when given.
  // Opens Settings, on `page` and pointed at `device` when given.
  // `tab`: the Integrations page's tab to show.
  void open_settings(std::optional<SettingsPage> page = std::nullopt,
                     std::optional<std::optional<std::string>> device = std::nullopt,
                     std::optional<IntegrationsTab> tab = std::nullopt);
  // What the Integrations page of `window`'s Settings reaches.
  IntegrationsWiring integrations_wiring(QWidget* window);

  SystemAppearance appearance_;
  ThemedWindows themes_;
  std::shared_ptr<Hub> hub_;
  HubRequests requests_;
  std::shared_ptr<UpgradeNotice> notice_;
  KeyDispatcher keys_;
  std::unique_ptr<Keymap> keymap_;
  AppMenus menus_;
  std::unique_ptr<DesktopWindows> windows_;
  std::unique_ptr<WindowRequestPump> pump_;
  UpdateCheck updates_;
  QCoro::Task<> link_;
  bool quitting_ = false;
  // The stored theme was installed (at the first window once the state
  // held the preferences).
  bool stored_theme_applied_ = false;
  MirrorStateRead state_;
  std::function<HubMirror*()> mirror_;
  std::shared_ptr<UsagePanelSources> usage_sources_;
  // One usage panel per window, made at its first opening there.
  std::map<const QObject*, std::shared_ptr<UsagePanelModel>> usage_models_;
  std::shared_ptr<SettingsCalls> settings_calls_;
  std::unique_ptr<Settings> settings_;
};

// Makes the Qt application, then asks `finish` (on this thread, before any
// window) for the launch the desktop opens from; none ends the start with
// exit code 0. The application's start-up runs while `finish` still waits
// for what it needs (the first snapshot).
int desktop_app_run(int argc, char** argv, const std::function<std::optional<DesktopLaunch>()>& finish);

}  // namespace mirvane::desktop
