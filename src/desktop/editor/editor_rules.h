// The editor window's display rules as plain functions: the path bar, tab
// labels and their git colours, the status bar texts, the unsaved-changes
// question, the choice of the active tab after a close, and when an open
// editor window is reused, switched or replaced.
#pragma once

#include "core/model/threads/git.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The path bar: `path` relative to `folder` when it lies under it, cut at
// every "/" and joined with " › ".
std::string path_bar_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder);

// A tab's label: the path's last component (invalid characters replaced),
// empty when it has none.
std::string tab_label(const std::filesystem::path& path);

// The colour role of a tab's label.
enum class TabTone { plain, success, danger, warning };
// The git status of a file of this computer gives its tab a colour; a file
// of another device or without a change keeps the tab's own.
TabTone tab_tone(std::optional<core::GitChange> change, bool other_device);

// "{n} changed"; empty for none.
std::string changed_count_text(std::size_t n);
// "Ln {line}, Col {col}" from the cursor's zero-based row and column.
std::string cursor_position_text(std::size_t row, std::size_t column);

// The question before unsaved files are dropped: "{name} has unsaved
// changes." for one file, "{n} files have unsaved changes." for more.
std::string unsaved_question(const std::vector<std::string>& names);
// "{name} changed on disk since it was opened."
std::string changed_on_disk_question(std::string_view name);

// The active index after closing `closed` while `active` was active, with
// `remaining` entries left; none when nothing stays active.
std::optional<std::size_t> active_after_close(std::optional<std::size_t> active, std::size_t closed,
                                              std::size_t remaining);

// Where an editor window shows its files: a device (none: this computer)
// and a folder (none: no folder).
struct FolderLocation {
  std::optional<std::string> device;
  std::optional<std::filesystem::path> folder;
};
bool same_location(const FolderLocation& a, const FolderLocation& b);

// What opening the editor for a location does with the editor window a
// main window remembers.
enum class EditorWindowStep {
  create,          // no window (or it is gone), or force with unsaved files elsewhere
  raise,           // to the front, its folder kept
  raise_and_switch // to the front and switched to the requested location
};
EditorWindowStep editor_window_step(bool window_alive, bool same_location, bool has_unsaved, bool force);

}  // namespace mirvane::desktop
