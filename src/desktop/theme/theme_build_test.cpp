/*
 * Checks built themes against fixed colours, then the per-window theme cache. The build tests
 * cover a dark theme with a palette, a light one without, the sidebar fallback, text on accents
 * and the system theme. The cache test is one sequence on a single WindowThemes, where later
 * expectations depend on the calls before them, so its steps cannot be reordered freely.
 */
#include "desktop/theme/theme_build.h"

#include "desktop/theme/window_themes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvane::desktop {
namespace {

// Dereferences the parse result unchecked, so pass only texts that parse.
core::Color hex(std::string_view s) { return *core::theme_parse_color(s); }

bool near(const core::Color& a, const core::Color& b) {
  // One step of an 8-bit channel is about 0.0039, so 1e-4 absorbs float rounding but still tells
  // neighbouring byte values apart.
  auto close = [](float x, float y) { return std::fabs(x - y) < 1e-4f; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
}

// A braced colour needs its own parentheses as an argument, because the preprocessor splits on the
// commas inside braces.
#define EXPECT_COLOR(a, b) EXPECT_TRUE(near((a), (b))) << #a

TEST(ThemeBuild, NamedThemeSlots) {
  const BuiltTheme t = build_theme("gruvbox", false, {});
  // Dark although system_dark is false: the theme's own mode wins.
  EXPECT_TRUE(t.dark);
  EXPECT_EQ(t.id, "gruvbox");
  EXPECT_COLOR(t.slot(ThemeSlot::WindowBackground), hex("#282828"));
  // Differs from the surface colour expected below, so this covers a theme with its own deep
  // background.
  EXPECT_COLOR(t.slot(ThemeSlot::SidebarBackground), hex("#1d2021"));
  EXPECT_COLOR(t.slot(ThemeSlot::RaisedBackground), hex("#32302f"));  // surface when dark
  EXPECT_COLOR(t.slot(ThemeSlot::Fill10), (core::Color{hex("#ebdbb2").r, hex("#ebdbb2").g, hex("#ebdbb2").b, 0.10f}));
  EXPECT_COLOR(t.slot(ThemeSlot::Danger), hex("#cc241d"));
  EXPECT_COLOR(t.slot(ThemeSlot::Success), hex("#98971a"));
  EXPECT_COLOR(t.slot(ThemeSlot::Warning), hex("#d79921"));
  // rgba(254, 128, 25, 0.15): alpha 0.15 × max(0.15, 0.6).
  EXPECT_NEAR(t.slot(ThemeSlot::Selection).a, 0.09f, 1e-4f);
  EXPECT_COLOR(t.slot(ThemeSlot::Caret), hex("#ebdbb2"));
  ASSERT_TRUE(t.terminal_palette);
  EXPECT_EQ((*t.terminal_palette)[1], (std::array<uint8_t, 3>{0xcc, 0x24, 0x1d}));
  EXPECT_EQ(t.radius, 8);
  EXPECT_EQ(t.radius_large, 12);
  EXPECT_NEAR(t.overlay.a, 0.6f, 1e-4f);

  // A light theme without a palette: raised is the background, and success,
  // warning and danger are the kit's light defaults.
  const BuiltTheme codex = build_theme("codex", true, {});
  EXPECT_FALSE(codex.dark);
  EXPECT_COLOR(codex.slot(ThemeSlot::RaisedBackground), hex("#ffffff"));
  EXPECT_COLOR(codex.slot(ThemeSlot::Danger), hex("#dc2626"));
  EXPECT_FALSE(codex.terminal_palette);
  EXPECT_NEAR(codex.overlay.a, 0x59 / 255.0f, 1e-4f);
}

TEST(ThemeBuild, SidebarFallbackAndTextOnAccent) {
  for (const char* id : {"gruvbox-light", "rose-pine", "rose-pine-dawn", "phosphor"}) {
    const BuiltTheme t = build_theme(id, false, {});
    // Read from the record, so the loop checks the fallback itself and not one fixed colour.
    const auto surface = *core::theme_parse_color(core::theme_by_id(id)->shade2);
    for (auto s : {ThemeSlot::SidebarBackground, ThemeSlot::Sidebar2, ThemeSlot::Sidebar3, ThemeSlot::Sidebar4})
      EXPECT_COLOR(t.slot(s), surface);
  }
  for (const auto& theme : core::builtin_themes()) {
    // A new built-in theme whose accent lightness is above 0.62 has to be added to this list.
    const bool dark_text =
        theme.id == "rose-pine" || theme.id == "rose-pine-dawn" || theme.id == "horizon";
    EXPECT_COLOR(build_theme(theme.id, false, {}).slot(ThemeSlot::TextOnAccent),
                 hex(dark_text ? "#111111" : "#ffffff"));
  }
}

TEST(ThemeBuild, SystemThemeAndTypography) {
  // No built-in theme is called "solarized-light", so it must end up as the system theme.
  for (const char* id : {"system", "", "solarized-light"}) {
    const BuiltTheme dark = build_theme(id, true, {});
    const BuiltTheme light = build_theme(id, false, {});
    EXPECT_EQ(dark.id, "system");
    EXPECT_TRUE(dark.dark);
    EXPECT_FALSE(light.dark);
    EXPECT_COLOR(dark.slot(ThemeSlot::WindowBackground), hex("#18181b"));
    EXPECT_COLOR(light.slot(ThemeSlot::Selection), hex("#6370f033"));
    EXPECT_FALSE(dark.terminal_palette);
  }
  // 0 and 255 are the ends of uint8_t; they clamp to 11 and 20.
  EXPECT_EQ(build_theme("codex", false, {std::nullopt, 0}).font_size, 11);
  EXPECT_EQ(build_theme("codex", false, {std::nullopt, 255}).font_size, 20);
  EXPECT_EQ(build_theme("codex", false, {}).font_family, ".SystemUIFont");
  EXPECT_EQ(build_theme("codex", false, {std::string("Inter"), 15}).font_family, "Inter");
}

TEST(WindowThemes, CacheRevisionsAndPalette) {
  WindowThemes themes;
  auto a = themes.apply(1, "gruvbox", false);
  EXPECT_TRUE(a.changed && a.built);
  // terminal_palette() is expected to follow the latest apply(): set for gruvbox, empty for codex,
  // set again for window 3.
  ASSERT_TRUE(terminal_palette());
  // The same window again: a comparison.
  auto again = themes.apply(1, "gruvbox", false);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.theme, a.theme);
  // Another window with another theme; then back to the first: cached.
  auto b = themes.apply(2, "codex", false);
  EXPECT_TRUE(b.changed && b.built);
  EXPECT_FALSE(terminal_palette());
  auto other = themes.apply(3, "gruvbox", false);
  // Window 3 had no theme yet, so it counts as changed, but the gruvbox entry made for window 1 is
  // reused.
  EXPECT_TRUE(other.changed);
  EXPECT_FALSE(other.built);
  EXPECT_TRUE(terminal_palette());
  EXPECT_EQ(themes.window_theme(2), "codex");
  // Three windows share two distinct themes.
  EXPECT_EQ(themes.cached(), 2u);
  // The system appearance is part of the key.
  EXPECT_TRUE(themes.apply(4, "system", true).built);
  EXPECT_TRUE(themes.apply(4, "system", false).built);
  // A new revision rebuilds, and the old entries go when the next is stored.
  themes.set_typography({std::string("Inter"), 16});
  auto rebuilt = themes.apply(1, "gruvbox", false);
  EXPECT_TRUE(rebuilt.changed && rebuilt.built);
  EXPECT_EQ(rebuilt.theme->font_family, "Inter");
  EXPECT_EQ(themes.cached(), 1u);
  themes.set_current(std::string("codex"));
  EXPECT_EQ(themes.current(), "codex");
  EXPECT_EQ(themes.revision(), 2u);
}

}  // namespace
}  // namespace mirvane::desktop
