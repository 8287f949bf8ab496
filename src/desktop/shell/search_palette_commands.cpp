#include "desktop/shell/search_palette_commands.h"

#include "core/i18n/i18n.h"
#include "desktop/keymap/shortcuts.h"

#include <array>

namespace mirvane::desktop {

namespace {

// By shortcut id, in the palette's order.
constexpr std::array<std::string_view, 15> kCommands{
    "new-thread",     "usage",           "settings",   "pane-split-right", "pane-split-down",
    "pane-zoom",      "pane-equalize",   "open-folder", "open-editor",     "toggle-sidebar",
    "toggle-terminal", "toggle-git",     "surfaces",   "save",             "close-tab",
};

}  // namespace

std::vector<SearchItem> palette_command_items(const ShortcutText& shortcut) {
  std::vector<SearchItem> out;
  for (std::string_view id : kCommands) {
    const ShortcutDef* def = shortcut_by_id(id);
    if (!def) continue;
    const bool new_thread = id == "new-thread";
    SearchAction action(new_thread ? SearchActionKind::NewThread : SearchActionKind::RunCommand);
    action.text = std::string(def->action);
    SearchItem item(std::move(action));
    item.title = core::i18n_translate_owned(def->label);
    if (shortcut) {
      std::string keys = shortcut(def->action);
      if (!keys.empty()) item.shortcut = std::move(keys);
    }
    item.icon = new_thread ? "message-circle-plus" : "command";
    out.push_back(std::move(item));
    if (new_thread) {
      SearchAction project(SearchActionKind::RunCommand);
      project.text = std::string(kPaletteNewProject);
      SearchItem made(std::move(project));
      made.title = core::i18n_translate_owned("New project");
      made.icon = "folder-plus";
      out.push_back(std::move(made));
    }
  }
  return out;
}

}  // namespace mirvane::desktop
