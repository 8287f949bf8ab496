/*
 * Turns the theme and the program's own colour settings into colours for drawing. terminal_palette
 * copies the theme's slots into a plain struct, default_terminal_rgb answers for an index from
 * that struct, and convert_terminal_color puts the overrides held by the screen ahead of both. The
 * screen is read here without locking, so a caller that shares it must hold its lock, as
 * paintEvent does.
 */
#include "desktop/terminal/terminal_colors.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr std::array<uint32_t, 16> kDark = {0x1f2329, 0xe06c75, 0x56c271, 0xe5c07b, 0x61afef, 0xc678dd,
                                            0x56b6c2, 0xd4d8e0, 0x707885, 0xf2777a, 0x73d98c, 0xf0d18a,
                                            0x7cc0f7, 0xd891ed, 0x70c9d4, 0xf5f7fa};
constexpr std::array<uint32_t, 16> kLight = {0x1f2328, 0xcf222e, 0x116329, 0x9a6700, 0x0969da, 0x8250df,
                                             0x1b7c83, 0x57606a, 0x6e7781, 0xa40e26, 0x1a7f37, 0x7d4e00,
                                             0x218bff, 0xa475f9, 0x3192aa, 0x24292f};

QColor qcolor_of(const core::Color& c) {
  return QColor::fromRgbF(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                          std::clamp(c.a, 0.0f, 1.0f));
}

// Alpha is dropped: an index resolves to three bytes only.
Rgb rgb_of(const QColor& c) {
  return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())};
}

}  // namespace

TerminalPalette terminal_palette(const BuiltTheme& theme) {
  TerminalPalette p;
  p.foreground = qcolor_of(theme.slot(ThemeSlot::Text));
  p.background = qcolor_of(theme.slot(ThemeSlot::WindowBackground));
  p.cursor = qcolor_of(theme.slot(ThemeSlot::Caret));
  p.selection = qcolor_of(theme.slot(ThemeSlot::Selection));
  p.muted = qcolor_of(theme.slot(ThemeSlot::MutedText));
  p.dark = theme.dark;
  p.ansi = theme.terminal_palette;
  return p;
}

Rgb default_terminal_rgb(int index, const TerminalPalette& palette) {
  if (index >= 0 && index < 16) {
    // The theme's own 16 colours replace the built-in table as a whole, whatever the mode.
    if (palette.ansi) return (*palette.ansi)[static_cast<size_t>(index)];
    const uint32_t v = (palette.dark ? kDark : kLight)[static_cast<size_t>(index)];
    // Unpacks 0xRRGGBB; the casts keep the low byte of each shift, so 0xe06c75 gives {0xe0, 0x6c,
    // 0x75}.
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
  if (index >= 16 && index < 256) return core::standard_color_rgb(index);
  if (index == 257) return rgb_of(palette.background);
  if (index == 258) return rgb_of(palette.cursor);
  // 256 ends here, and so does an index outside 0 to 258, negative ones included.
  return rgb_of(palette.foreground);
}

QColor convert_terminal_color(const core::CellColor& color, const core::TerminalScreen& screen, bool foreground,
                              const TerminalPalette& palette) {
  switch (color.kind) {
    case core::CellColor::Kind::Rgb: return QColor(color.r, color.g, color.b);
    case core::CellColor::Kind::Indexed: {
      const auto rgb = screen.color_override(color.index).value_or(default_terminal_rgb(color.index, palette));
      return QColor(rgb[0], rgb[1], rgb[2]);
    }
    case core::CellColor::Kind::Default: break;
  }
  // A default cell colour has no index of its own, so the side being drawn picks the slot whose
  // override is looked up.
  const int index = foreground ? 256 : 257;
  if (auto o = screen.color_override(index)) return QColor((*o)[0], (*o)[1], (*o)[2]);
  return foreground ? palette.foreground : palette.background;
}

}  // namespace mirvane::desktop
