/*
 * Opens, lists, raises and closes the desktop's main windows. Start-up, the "next window" request
 * and "show desktop" all open windows through `open_project_window`, which settles workspace,
 * folder, style, position and focus before the window joins `windows_`. That list holds guarded
 * pointers, so a window destroyed elsewhere drops out the next time `windows()` runs. The mirror
 * is read anew through `state_` in each operation and may be null, in which case the code falls
 * back to what the caller passed or does nothing.
 */
#include "desktop/shell/desktop_windows.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"

#include "core/model/process_flags.h"
#include "core/model/lookup/workspace_lookup.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/git_scheduler_qt.h"
#include "desktop/shell/window_bounds.h"
#include "desktop/shell/window_choice.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace mirvane::desktop {

namespace {

WindowRect rect_of(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

WindowRect primary_screen_area() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the area is a default `WindowRect`, so callers need no null check.
  return screen ? rect_of(screen->availableGeometry()) : WindowRect{};
}

}  // namespace

void bring_to_front(QWidget* w) {
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
}

DesktopWindows::DesktopWindows(std::shared_ptr<Hub> hub, MirrorStateRead state)
    : hub_(std::move(hub)), state_(std::move(state)),
      git_(std::make_unique<GitPollers>(qt_git_scheduler())) {
  // Calling an empty `std::function` throws, so a missing reader is replaced by one that returns
  // null; callers then test only the result.
  if (!state_) state_ = [] { return static_cast<const MirrorState*>(nullptr); };
  workspaces_subscription_ = hub_->workspaces_changed.connect([this] { replace_gone_workspaces(); });
}

void DesktopWindows::replace_gone_workspaces() {
  const MirrorState* state = state_();
  // Without a state nothing can be judged gone, so the windows are left as they are.
  if (!state) return;
  auto listed = [&](const std::string& id) { return core::snapshot_find_by_id(state->store.workspaces, id); };
  for (MainWindow* w : windows()) {
    const std::optional<std::string> id = w->workspace()->workspace_id();
    // A window without a workspace is left alone; only one whose id is no longer listed is
    // replaced.
    if (!id || listed(*id)) continue;
    // Gathered again for each orphaned window, so changes made earlier in this loop count. The
    // outer loop walks a copy, which the nested `windows()` calls cannot disturb.
    std::vector<std::string> shown;
    for (MainWindow* other : windows())
      if (other != w)
        if (const auto& o = other->workspace()->workspace_id()) shown.push_back(*o);
    if (auto pick = pick_unshown_workspace(*state, shown))
      w->workspace()->agent_panel().switch_workspace(*pick);
    else
      w->close();
  }
}

DesktopWindows::~DesktopWindows() {
  // The handler captures `this` and the Hub is shared, so it may outlive this object;
  // disconnecting comes first.
  hub_->workspaces_changed.disconnect(workspaces_subscription_);
  // Pointers to windows already destroyed are null, and deleting null does nothing. The members go
  // only after this body, so the pollers and kit lent to the windows outlive them.
  for (const auto& w : windows_) delete w.data();
}

void DesktopWindows::on_window_created(WindowCreated hook) { created_.push_back(std::move(hook)); }

void DesktopWindows::set_window_style(WindowStyle style) { style_ = std::move(style); }

std::vector<MainWindow*> DesktopWindows::windows() {
  // Hidden windows stay in `windows_` but are not returned, so callers treat them as not open.
  std::erase_if(windows_, [](const QPointer<MainWindow>& w) { return w.isNull(); });
  std::vector<MainWindow*> open;
  for (const auto& w : windows_)
    if (w->isVisible() || w->isMinimized()) open.push_back(w.data());
  return open;
}

void DesktopWindows::hide_all() {
  for (MainWindow* w : windows()) w->hide();
}

MainWindow* DesktopWindows::open_project_window(const std::optional<std::filesystem::path>& folder,
                                                const std::optional<std::string>& workspace_id) {
  std::optional<WindowRect> active;
  for (MainWindow* w : windows())
    if (w->isActiveWindow()) active = rect_of(w->geometry());
  const MirrorState* state = state_();
  std::optional<std::string> workspace = workspace_id;
  if (state) {
    std::vector<std::string> shown;
    for (MainWindow* w : windows())
      if (const auto& id = w->workspace()->workspace_id()) shown.push_back(*id);
    workspace = window_workspace(*state, workspace_id, shown);
  }
  std::optional<std::filesystem::path> start = folder;
  // A given folder wins; otherwise it follows the workspace chosen above, not the one requested.
  if (!start && state) start = initial_folder(*state, workspace);
  // The terminal workspace keeps the layout it was opened with (none for
  // a window opened without a workspace); the panel shows the workspace
  // chosen here.
  auto* window = new MainWindow(hub_, workspace_id, start, nullptr, git_.get(), kit_.get(), [&](QWidget& bare) {
    // The callback borrows this function's locals, so it must not be kept beyond the constructor.
    if (style_) style_(bare, workspace);
  });
  window->workspace()->set_state_reader(state_);
  if (workspace != workspace_id) window->workspace()->show_workspace(workspace);
  QPointer<MainWindow> self(window);
  window->workspace()->set_window_hooks(
      [this, self](const std::string& id) {
        // With windows on A and B, asking B's window for A raises A's window and returns true;
        // false means no other window shows it.
        for (MainWindow* w : windows())
          if (w != self && w->workspace()->workspace_id() == id) {
            bring_to_front(w);
            return true;
          }
        return false;
      },
      [this](const std::string& id) { open_project_window(std::nullopt, id); });
  const WindowRect r = main_window_bounds(active, primary_screen_area());
  window->setGeometry(r.x, r.y, r.width, r.height);
  // The first focus: the terminal when the sidebar shows it, else the
  // panel.
  const bool terminal_tab = state && state->store.prefs.tab == "terminal";
  QWidget* focus = terminal_tab ? window->workspace()->terminal_workspace()
                                : window->workspace()->panel();
  // The hooks run before the window is listed, so `windows()` called from a hook does not include
  // it.
  for (const auto& hook : created_) hook(*window);
  windows_.emplace_back(window);
  window->show();
  focus->setFocus();
  return window;
}

void DesktopWindows::open_first_windows(const std::optional<std::filesystem::path>& folder) {
  const MirrorState* state = state_();
  const std::vector<std::string> ids =
      state ? workspaces_for_pref_ids(*state) : std::vector<std::string>();
  std::optional<std::string> first;
  if (!ids.empty()) first = ids.front();
  open_project_window(folder, first);
  // For ids a, b, c the first window gets a and the folder; b and c open without one.
  for (size_t i = 1; i < ids.size(); ++i) open_project_window(std::nullopt, ids[i]);
  if (auto open = windows(); !open.empty()) bring_to_front(open.front());
}

void DesktopWindows::open_next_project_window() {
  const MirrorState* state = state_();
  std::vector<std::string> shown;
  for (MainWindow* w : windows())
    if (const auto& id = w->workspace()->workspace_id()) shown.push_back(*id);
  std::optional<std::string> pick = state ? pick_unshown_workspace(*state, shown) : std::nullopt;
  if (pick) {
    open_project_window(std::nullopt, pick);
    return;
  }
  const std::optional<std::string> active = state ? state->store.prefs.active_workspace
                                                  : std::nullopt;
  for (MainWindow* w : windows()) {
    // Testing `active` first matters: two empty optionals compare equal, so a window without a
    // workspace would match.
    if (active && w->workspace()->workspace_id() == active) {
      bring_to_front(w);
      return;
    }
  }
}

void DesktopWindows::show_desktop() {
  core::clear_app_quitting();
  std::vector<MainWindow*> open = windows();
  if (open.empty()) {
    const MirrorState* state = state_();
    const std::vector<std::string> ids =
        state ? workspaces_for_pref_ids(*state) : std::vector<std::string>();
    for (const auto& id : ids) open_project_window(std::nullopt, id);
    if (ids.empty()) open_next_project_window();
    // Without any workspace to pick, the desktop still shows a window.
    if (windows().empty()) open_project_window(std::nullopt, std::nullopt);
    // The earlier list was empty, so it is read again to find the windows just opened.
    open = windows();
  }
  if (!open.empty()) bring_to_front(open.front());
}

}  // namespace mirvane::desktop
