// The colours a terminal is painted with: the theme's foreground,
// background and caret, the 16 ANSI colours (the theme's own, else the
// built-in table of its mode), the 256-colour cube and greys, and the
// program's overrides.
#pragma once

#include "core/model/terminal_model/terminal_screen.h"
#include "desktop/theme/theme_build.h"

#include <QColor>

#include <array>
#include <optional>

namespace mirvane::desktop {

struct TerminalPalette {
  QColor foreground, background, cursor, selection, muted;
  bool dark = false;
  std::optional<TerminalRgb> ansi;  // the theme's 16 colours
};

TerminalPalette terminal_palette(const BuiltTheme& theme);

using Rgb = std::array<uint8_t, 3>;

// An index 0-258 (256 foreground, 257 background, 258 cursor) when the
// program has not set it.
Rgb default_terminal_rgb(int index, const TerminalPalette& palette);

// A cell colour for drawing; `screen` gives the program's overrides.
QColor convert_terminal_color(const core::CellColor& color, const core::TerminalScreen& screen, bool foreground,
                              const TerminalPalette& palette);

}  // namespace mirvane::desktop
