// The fixed table of the desktop's 42 keyboard shortcuts: what each is
// called, its default keys in the platform-neutral form ("cmd" is the
// primary command modifier), the action it sends, the key context it works
// in, and the group the shortcuts page shows it under.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace mirvane::desktop {

enum class ShortcutCategory : uint8_t { Tabs = 0, Workspace = 1, General = 2, Terminal = 3 };

struct ShortcutDef {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> default_keys;
  // The action's name, "mirvane::NewTab", "terminal::Copy", ...
  std::string_view action;
  // "Workspace", "TerminalWorkspace", "Terminal", or empty: anywhere.
  std::string_view context;
  ShortcutCategory category;
};

inline constexpr size_t kShortcutCount = 42;

// The rows in installation order.
std::span<const ShortcutDef> shortcuts();

// The row of `id` (exact comparison), or null.
const ShortcutDef* shortcut_by_id(std::string_view id);

// The title of a category on the shortcuts page ("Tabs", ...).
std::string_view shortcut_category_title(ShortcutCategory c);

}  // namespace mirvane::desktop
