// A window's colours: a built-in theme (or the system theme, light or dark
// as the window's appearance is) with the typography turned into the 36
// colour slots, corner radii, overlay colour, font settings and terminal
// palette the desktop's widgets are painted with.
#pragma once

#include "core/model/themes/themes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

enum class ThemeSlot : uint8_t {
  WindowBackground, Text, SidebarBackground, SidebarText, Border, Border2, Border3,
  MutedBackground, MutedText, SecondaryBackground, Fill10, Fill14, RaisedBackground, Tint5,
  Tint9, Clear, Tint7, Accent, AccentHover, AccentPressed, TextOnAccent, Accent60, Selection,
  Caret, AccentText, Background2, Border4, Sidebar2, Sidebar3, Sidebar4, Background3, Success,
  Warning, Danger, Tint18, Tint30,
};
inline constexpr size_t kThemeSlotCount = 36;

struct Typography {
  std::optional<std::string> family;
  uint8_t size = 14;
  bool operator==(const Typography&) const = default;
};

// 16 RGB triples, ANSI order.
using TerminalRgb = std::array<std::array<uint8_t, 3>, 16>;

struct BuiltTheme {
  // The built-in theme's id, or "system".
  std::string id;
  bool dark = false;
  std::array<core::Color, kThemeSlotCount> colors{};
  int radius = 8;
  int radius_large = 12;
  core::Color overlay;
  // ".SystemUIFont" when the typography names none.
  std::string font_family;
  // Clamped to 11-20, in pixels.
  int font_size = 14;
  std::optional<TerminalRgb> terminal_palette;

  const core::Color& slot(ThemeSlot s) const { return colors[static_cast<size_t>(s)]; }
  bool operator==(const BuiltTheme&) const = default;
};

// Black at 0.6 when dark, at 0.349 when light.
core::Color overlay_color(bool dark);

// The theme of `id`; an id with no built-in theme ("system" among them)
// gives the system theme in the appearance `system_dark`.
BuiltTheme build_theme(std::string_view id, bool system_dark, const Typography& typography);

// HSL lightness (max + min) / 2 of a colour.
float color_lightness(const core::Color& c);

}  // namespace mirvane::desktop
