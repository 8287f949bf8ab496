/*
 * Finds, reuses or creates the editor window that goes with a main window. The functions called
 * for a main window look up its tracker, a child object of it, and the tracker lets
 * editor_window_step choose between creating, switching and raising. The tracker remembers just
 * the newest window; close_editor_windows goes through the application's widget list instead, so
 * it also reaches windows a tracker has since replaced.
 */
#include "desktop/editor/editor_windows.h"

#include <QApplication>
#include <QWindow>

namespace mirvane::desktop {

namespace {

void to_front(QWidget* w) {
  // show() alone leaves a minimized window minimized, so its normal state is restored first.
  if (w->isMinimized()) w->showNormal();
  w->show();
  w->raise();
  w->activateWindow();
  if (QWindow* handle = w->windowHandle()) handle->requestActivate();
}

}  // namespace

EditorWindowTracker::EditorWindowTracker(QWidget* main_window, std::function<EditorWindowSetup()> setup)
    : QObject(main_window), setup_(std::move(setup)) {
  setObjectName("editor-windows");
}

EditorWindow* EditorWindowTracker::open_editor_window(const FolderLocation& location, bool force) {
  // The QPointer turns null once the window is destroyed, and the && chains below keep a null one
  // from being used. The raise cases use window_ unchecked, so editor_window_step must answer
  // create when alive is false.
  const bool alive = window_ != nullptr;
  const bool same = alive && same_location(window_->location(), location);
  const bool unsaved = alive && window_->has_unsaved();
  switch (editor_window_step(alive, same, unsaved, force)) {
    case EditorWindowStep::create: return create_editor_window(location);
    case EditorWindowStep::raise_and_switch: window_->set_project(location); [[fallthrough]];
    case EditorWindowStep::raise: to_front(window_); return window_;
  }
  return window_;
}

EditorWindow* EditorWindowTracker::create_editor_window(const FolderLocation& location) {
  EditorWindowSetup setup = setup_();
  if (!setup.main_window) setup.main_window = qobject_cast<QWidget*>(parent());
  auto* w = new EditorWindow(std::move(setup), location);
  // The window remembered before is neither closed nor changed, just no longer reused.
  window_ = w;
  to_front(w);
  return w;
}

void EditorWindowTracker::open_in_editor_window(const std::optional<std::string>& device,
                                                const std::filesystem::path& path,
                                                const std::optional<std::filesystem::path>& folder) {
  EditorWindow* w = open_editor_window(FolderLocation{std::nullopt, folder}, false);
  if (w) w->open_file(device, path);
}

// A later call finds the existing tracker and ignores its own setup, so the one from the first
// call stays in force.
EditorWindowTracker& editor_windows_of(QWidget* main_window, const std::function<EditorWindowSetup()>& setup) {
  auto* tracker = main_window->findChild<EditorWindowTracker*>(QString(), Qt::FindDirectChildrenOnly);
  if (!tracker) tracker = new EditorWindowTracker(main_window, setup);
  return *tracker;
}

namespace {

// The lambda lives as long as the tracker and runs for each new window: new_thread is copied out
// each time, and git, a plain pointer, must outlive that use.
EditorWindowTracker& main_window_editors(QWidget* main_window, GitPollers* git, std::function<void()> new_thread) {
  QPointer<QWidget> main = main_window;
  return editor_windows_of(main_window, [main, git, new_thread = std::move(new_thread)] {
    return EditorWindowSetup{default_editor_io(), git, main, new_thread};
  });
}

}  // namespace

void open_editor_from_main_window(QWidget* main_window, const std::optional<std::string>& device,
                                  const std::optional<std::filesystem::path>& folder, GitPollers* git,
                                  std::function<void()> new_thread) {
  main_window_editors(main_window, git, std::move(new_thread)).open_editor_window(FolderLocation{device, folder}, false);
}

void open_file_from_main_window(QWidget* main_window, const std::optional<std::string>& device,
                                const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder,
                                GitPollers* git, std::function<void()> new_thread) {
  main_window_editors(main_window, git, std::move(new_thread)).open_in_editor_window(device, path, folder);
}

bool close_editor_windows() {
  bool all = true;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* editor = qobject_cast<EditorWindow*>(w);
    // A refusal does not end the loop: if the second of three windows stays open, the third is
    // still asked and the result is false.
    if (editor && editor->isVisible() && !editor->close()) all = false;
  }
  return all;
}

}  // namespace mirvane::desktop
