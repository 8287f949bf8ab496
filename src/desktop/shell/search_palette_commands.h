// The commands the window's search palette lists first: a new thread, a new
// project, then the window's commands, each named as the shortcuts table names it and
// showing its key binding here.
#pragma once

#include "desktop/panel/search_palette.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The command of "New project", which opens the project dialog to make one:
// a palette command of its own, bound to no key.
inline constexpr std::string_view kPaletteNewProject = "palette::NewProject";

// The binding text of an action here ("Ctrl+K"), empty when unbound.
using ShortcutText = std::function<std::string(std::string_view action)>;

std::vector<SearchItem> palette_command_items(const ShortcutText& shortcut);

}  // namespace mirvane::desktop
