// The commands the window's search palette lists first: a new thread, then
// the window's commands, each named as the shortcuts table names it and
// showing its key binding here.
#pragma once

#include "desktop/panel/search_palette.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The binding text of an action here ("Ctrl+K"), empty when unbound.
using ShortcutText = std::function<std::string(std::string_view action)>;

std::vector<SearchItem> palette_command_items(const ShortcutText& shortcut);

}  // namespace mirvane::desktop
