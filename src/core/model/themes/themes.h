// The built-in colour themes and the parser of colour texts used by themes
// and other colour settings.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace mirvane::core {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
};

using TerminalPalette = std::array<std::string_view, 16>;  // ANSI order, 0-15

// One read-only theme record. All colours are colour texts, turned into
// values by theme_parse_color when the theme is applied.
struct BuiltinTheme {
  std::string_view id;    // stored in preferences
  std::string_view name;  // shown to the user
  std::string_view shade1;  // the window background
  std::string_view shade2;
  std::string_view shade3;
  std::string_view shade4;
  std::string_view text;
  std::string_view muted_text;
  std::string_view accent;
  std::optional<std::string_view> deep_background;
  const TerminalPalette* terminal_palette;  // null: keep the terminal's default
  bool dark;
  // The translucent accent of the selection, and the text cursor.
  std::string_view accent_soft;
  std::string_view caret;
};
static_assert(std::is_trivially_destructible_v<BuiltinTheme>);  // held in statics: no destructor runs at exit

// The thirteen built-in themes, in their fixed order.
std::span<const BuiltinTheme> builtin_themes();

// The theme with exactly this id (case-sensitive), or null.
const BuiltinTheme* theme_by_id(std::string_view id);

// Reads "#rgb", "#rrggbb", "#rrggbbaa", "rgb(r, g, b[, a])" or
// "rgba(r, g, b[, a])" (channels 0-255, alpha 0-1, not clamped); surrounding
// Unicode white space is ignored. None for anything else.
std::optional<Color> theme_parse_color(std::string_view text);

}  // namespace mirvane::core
