/*
 * Works out what the editor shows and which step it takes, from the arguments alone: path and tab
 * texts, tab tones, questions, the next active tab and how a window is reused. The functions keep
 * no state between calls and touch no widgets. Sentences go through the translation lookup, so
 * each name in braces must match a key passed beside it.
 */
#include "desktop/editor/editor_rules.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/text.h"

namespace mirvane::desktop {
namespace fs = std::filesystem;

std::string path_bar_text(const fs::path& path, const std::optional<fs::path>& folder) {
  fs::path shown = path;
  if (folder && !folder->empty()) {
    // Component by component: "/a/bc" does not lie under "/a/b".
    auto f = folder->begin();
    auto p = path.begin();
    for (; f != folder->end() && p != path.end(); ++f, ++p) {
      if (f->empty()) {  // a trailing separator of the folder
        ++f;
        break;
      }
      if (*f != *p) break;
    }
    // Shortens only when the whole folder matched and something is left: "/a/b/src/x.rs" in "/a/b"
    // becomes "src/x.rs". A path equal to the folder stays in full.
    if (f == folder->end() && p != path.end()) {
      fs::path rest;
      for (; p != path.end(); ++p) rest /= *p;
      shown = rest;
    }
  }
  const std::string text = core::path_lossy(shown);
  std::string out;
  // A leading slash becomes a mark as well, so a path outside the folder starts with one.
  for (char c : text) {
    if (c == '/')
      out += " \u203A ";
    else
      out.push_back(c);
  }
  return out;
}

std::string tab_label(const fs::path& path) { return core::path_lossy(path.filename()); }

TabTone tab_tone(std::optional<core::GitChange> change, bool other_device) {
  // Files of another device stay plain even when a change is given.
  if (other_device || !change) return TabTone::plain;
  using G = core::GitChange;
  switch (*change) {
    case G::Added:
    case G::Untracked: return TabTone::success;
    case G::Deleted:
    case G::Conflicted: return TabTone::danger;
    case G::Modified:
    case G::Renamed: return TabTone::warning;
  }
  // Reached only by a value outside the enumerators above, since each case returns.
  return TabTone::warning;
}

std::string changed_count_text(std::size_t n) {
  if (n == 0) return {};
  return core::i18n_translate_fmt("{n} changed", {{"n", std::to_string(n)}});
}

std::string cursor_position_text(std::size_t row, std::size_t column) {
  const std::string line = std::to_string(row + 1);
  const std::string col = std::to_string(column + 1);
  return core::i18n_translate_fmt("Ln {line}, Col {col}", {{"line", line}, {"col", col}});
}

std::string unsaved_question(const std::vector<std::string>& names) {
  if (names.size() == 1) return core::i18n_translate_fmt("{name} has unsaved changes.", {{"name", names.front()}});
  return core::i18n_translate_fmt("{n} files have unsaved changes.", {{"n", std::to_string(names.size())}});
}

std::string changed_on_disk_question(std::string_view name) {
  return core::i18n_translate_fmt("{name} changed on disk since it was opened.", {{"name", name}});
}

// Indexes are those before the close, while `remaining` counts the tabs after it. Closing tab 1
// moves active 3 to 2. Closing the active tab 2 with two left selects 1, the new last one;
// otherwise its right neighbour takes over.
std::optional<std::size_t> active_after_close(std::optional<std::size_t> active, std::size_t closed,
                                              std::size_t remaining) {
  if (!active || remaining == 0) return std::nullopt;
  if (*active > closed) return *active - 1;
  if (*active == closed) return std::min(closed, remaining - 1);
  return active;
}

bool same_location(const FolderLocation& a, const FolderLocation& b) {
  // Equal paths on different devices are different places. Folders are compared as written, with
  // no file system lookup.
  if (a.device != b.device) return false;
  if (a.folder.has_value() != b.folder.has_value()) return false;
  return !a.folder || *a.folder == *b.folder;
}

EditorWindowStep editor_window_step(bool window_alive, bool same, bool has_unsaved, bool force) {
  if (!window_alive) return EditorWindowStep::create;
  // With unsaved files and another folder asked for, `force` opens a further window; without it
  // the existing one is raised and keeps its folder. For the same folder `force` has no effect.
  if (has_unsaved && !same && force) return EditorWindowStep::create;
  if (!same && !has_unsaved) return EditorWindowStep::raise_and_switch;
  return EditorWindowStep::raise;
}

}  // namespace mirvane::desktop
