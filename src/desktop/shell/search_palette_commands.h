// The commands the window's search palette lists above its threads,
// projects and terminal pages, in the palette's order, each showing its key
// binding here; and the one command of the palette that picks a project for
// a new thread.
#pragma once

#include "desktop/panel/search_palette.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The binding text of an action here ("Ctrl+K"), empty when unbound.
using ShortcutText = std::function<std::string(std::string_view action)>;

struct PaletteCommandContext {
  // The agent panel's active project folder: a new thread there comes first.
  std::optional<std::filesystem::path> active_folder;
  // The terminal's own commands stand in for "Switch to Terminal" (a main
  // window showing its Terminal section).
  bool terminal_commands = false;
  ShortcutText shortcut;
};

struct PaletteCommands {
  std::vector<SearchItem> items;
  // How many of the first commands an empty query shows.
  size_t quick_actions = 0;
};

PaletteCommands palette_command_items(const PaletteCommandContext& context);

// "New project", which opens the project dialog to make one.
SearchItem palette_new_project_item();

}  // namespace mirvane::desktop
