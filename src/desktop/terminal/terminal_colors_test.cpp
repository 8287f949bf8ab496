/*
 * Checks how a colour is chosen, first from a palette alone and then with a screen whose program
 * has set colours. The first test walks a table of indexes over a dark, a light and a themed
 * palette; the second feeds escape sequences to a real screen and converts the same cell before
 * and after.
 */
#include "desktop/terminal/terminal_colors.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(TerminalColors, DefaultColoursByIndex) {
  TerminalPalette dark;
  dark.dark = true;
  dark.foreground = QColor(1, 2, 3);
  dark.background = QColor(4, 5, 6);
  dark.cursor = QColor(7, 8, 9);
  TerminalPalette light = dark;
  light.dark = false;
  // Still a dark palette, so index 1 giving {9, 9, 9} shows that the theme's colours go before the
  // dark table.
  TerminalPalette themed = dark;
  TerminalRgb ansi{};
  ansi[1] = {9, 9, 9};
  themed.ansi = ansi;
  struct Case {
    int index;
    const TerminalPalette* palette;
    Rgb rgb;
  };
  const Case cases[] = {
      {1, &dark, {0xe0, 0x6c, 0x75}}, {1, &light, {0xcf, 0x22, 0x2e}}, {15, &dark, {0xf5, 0xf7, 0xfa}},
      {1, &themed, {9, 9, 9}},        {16, &dark, {0, 0, 0}},          {17, &dark, {0, 0, 95}},
      {231, &dark, {255, 255, 255}},  {196, &dark, {255, 0, 0}},       {232, &dark, {8, 8, 8}},
      {255, &dark, {238, 238, 238}},  {256, &dark, {1, 2, 3}},         {257, &dark, {4, 5, 6}},
      {258, &dark, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(default_terminal_rgb(c.index, *c.palette), c.rgb);
  }
}

TEST(TerminalColors, TheProgramsOverridesWin) {
  TerminalPalette p;
  p.dark = true;
  p.foreground = QColor(10, 10, 10);
  core::TerminalScreen screen(4, 1);
  const core::CellColor red{core::CellColor::Kind::Indexed, 1};
  EXPECT_EQ(convert_terminal_color(red, screen, true, p), QColor(0xe0, 0x6c, 0x75));
  // The first sequence sets index 1 and the second the default foreground, each in a different
  // colour notation.
  screen.feed("\x1b]4;1;#010203\x07\x1b]10;rgb:ff/ff/ff\x07");
  EXPECT_EQ(convert_terminal_color(red, screen, true, p), QColor(1, 2, 3));
  EXPECT_EQ(convert_terminal_color(core::CellColor{}, screen, true, p), QColor(255, 255, 255));
  // The 0 is the index, unused for a direct colour; 5, 6, 7 are its channels.
  EXPECT_EQ(convert_terminal_color(core::CellColor{core::CellColor::Kind::Rgb, 0, 5, 6, 7}, screen, false, p),
            QColor(5, 6, 7));
}

}  // namespace
}  // namespace mirvane::desktop
