// The editor window a main window opened last, and the rules that reuse it,
// switch its folder or open another one. One tracker per main window (a
// child object of it); the windows it opens are top-level windows of their
// own and outlive neither the tracker's knowledge nor the user's choice:
// a closed window is found gone on next use.
#pragma once

#include "desktop/editor/editor_window.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

class EditorWindowTracker : public QObject {
  Q_OBJECT
 public:
  // `setup` gives what each new window is made with.
  EditorWindowTracker(QWidget* main_window, std::function<EditorWindowSetup()> setup);

  // Brings the remembered window to the front, switching it to `location`
  // when it differs and holds no unsaved file; opens a new one when there is
  // none, or when `force` and it holds unsaved files of another location.
  EditorWindow* open_editor_window(const FolderLocation& location, bool force);
  // A new editor window every call; it becomes the remembered one.
  EditorWindow* create_editor_window(const FolderLocation& location);
  // Opens `path` in the editor window for the main window's `folder`.
  void open_in_editor_window(const std::optional<std::string>& device, const std::filesystem::path& path,
                             const std::optional<std::filesystem::path>& folder);

  EditorWindow* current() const { return window_; }

 private:
  std::function<EditorWindowSetup()> setup_;
  QPointer<EditorWindow> window_;
};

// The tracker of `main_window`, made with `setup` on first use.
EditorWindowTracker& editor_windows_of(QWidget* main_window, const std::function<EditorWindowSetup()>& setup);

// The main window's OpenEditor: the editor window for `folder` on `device`
// (none: this computer), without force.
void open_editor_from_main_window(QWidget* main_window, const std::optional<std::string>& device,
                                  const std::optional<std::filesystem::path>& folder, GitPollers* git,
                                  std::function<void()> new_thread);
// The main window's file to edit: `path` (on `device`) in the editor window
// for its `folder`, made as OpenEditor makes it.
void open_file_from_main_window(QWidget* main_window, const std::optional<std::string>& device,
                                const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder,
                                GitPollers* git, std::function<void()> new_thread);

// Closes every editor window, each asking about its unsaved files first;
// false when one of them stays open (the user kept its files), so a quit
// must not go on.
bool close_editor_windows();

}  // namespace mirvane::desktop
