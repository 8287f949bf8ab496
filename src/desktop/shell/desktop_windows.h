// The desktop's main windows: opening them where they belong (cascaded from
// the active one), on the workspace and folder they are for, showing the
// desktop on request, and the hooks other parts of the shell attach to each
// new window (menus, theme). UI thread only.
#pragma once

#include "desktop/hub/hub.h"
#include "desktop/kit/kit_context.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/panel/git_poller.h"
#include "desktop/shell/main_window.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

class DesktopWindows {
 public:
  using WindowCreated = std::function<void(MainWindow&)>;
  // The bare window and the workspace its panel is to show (none: no
  // workspace).
  using WindowStyle = std::function<void(QWidget& window, const std::optional<std::string>& workspace)>;

  DesktopWindows(std::shared_ptr<Hub> hub, MirrorStateRead state);
  // Closes every window it opened, hidden ones too.
  ~DesktopWindows();

  // Runs for every main window opened from now on, after its content is
  // built and before it is shown, in the order added.
  void on_window_created(WindowCreated hook);
  // Runs for every main window opened from now on, before its content is
  // built: what it sets on the window (its theme's palette and font) is
  // what the content is built and first drawn in. One style; a later call
  // replaces it.
  void set_window_style(WindowStyle style);

  // Opens one main window on `workspace_id`, starting in `folder` (none:
  // the folder the workspace's state picks).
  MainWindow* open_project_window(const std::optional<std::filesystem::path>& folder,
                                  const std::optional<std::string>& workspace_id);
  // The start-up's windows: one per workspace of the preference `windows`
  // that still exists, in order, at least one; `folder` goes to the first.
  // The first comes to the front.
  void open_first_windows(const std::optional<std::filesystem::path>& folder);
  // A window for a workspace no window shows yet, or else the window of the
  // active workspace to the front.
  void open_next_project_window();
  // Brings the desktop forward, opening the remembered windows when none is
  // open.
  void show_desktop();

  // The open main windows, first opened first.
  std::vector<MainWindow*> windows();
  void hide_all();
  // The avatars' caches and clock every window shares.
  KitContext* kit() const { return kit_.get(); }

 private:
  // A window whose workspace is gone shows another one no other window
  // shows (the remembered active one first), or closes when there is none.
  void replace_gone_workspaces();

  std::shared_ptr<Hub> hub_;
  uint64_t workspaces_subscription_ = 0;
  MirrorStateRead state_;
  std::vector<WindowCreated> created_;
  WindowStyle style_;
  std::vector<QPointer<MainWindow>> windows_;
  // The git facts of every window's folder, one poller per folder.
  std::unique_ptr<GitPollers> git_;
  // The avatars' caches and clock, shared by every window.
  std::unique_ptr<KitContext> kit_ = std::make_unique<KitContext>();
};

// Shows `w` (restored when minimized) and brings it to the front.
void bring_to_front(QWidget* w);

}  // namespace mirvane::desktop
