/*
 * Turns a theme id into a full set of colour slots, an overlay, font settings and an optional
 * terminal palette. build_theme looks the id up, fills each slot from the system table for the
 * chosen mode, and stops there when no built-in theme matches. Otherwise it parses the record's
 * colour texts and derives the slots from them, many as the text or accent colour at a lower
 * alpha.
 */
#include "desktop/theme/theme_build.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

using S = ThemeSlot;

// The system theme's slots in table order: dark, then light.
constexpr std::array<std::pair<std::string_view, std::string_view>, kThemeSlotCount> kSystem = {{
    {"#18181b", "#ffffff"},   {"#ececee", "#1c1c1f"},   {"#121214", "#ebebee"},
    {"#ececee", "#1c1c1f"},   {"#232327", "#ebebee"},   {"#2a2a2f", "#e7e7ea"},
    {"#2f2f35", "#dedee3"},   {"#202024", "#f4f4f5"},   {"#8b8b94", "#86868f"},
    {"#242428", "#f2f2f4"},   {"#2c2c31", "#eaeaed"},   {"#323238", "#e2e2e6"},
    {"#1f1f23", "#ffffff"},   {"#ffffff0c", "#0000000a"}, {"#ffffff14", "#00000010"},
    {"#00000000", "#00000000"}, {"#ffffff10", "#0000000a"}, {"#7c83ff", "#6370f0"},
    {"#8c92ff", "#5562e8"},   {"#6c73f0", "#4955d8"},   {"#ffffff", "#ffffff"},
    {"#7c83ff99", "#6370f080"}, {"#7c83ff40", "#6370f033"}, {"#c7c9ff", "#4955d8"},
    {"#9ea4ff", "#4f5bd5"},   {"#18181b", "#ffffff"},   {"#232327", "#ebebee"},
    {"#121214", "#f7f7f8"},   {"#121214", "#f7f7f8"},   {"#121214", "#f7f7f8"},
    {"#18181b", "#ffffff"},   {"#4ade80", "#16a34a"},   {"#fbbf24", "#d97706"},
    {"#f87171", "#dc2626"},   {"#ffffff26", "#00000026"}, {"#ffffff40", "#00000040"},
}};

// Unparsable colour texts are opaque black.
core::Color color(std::string_view text) {
  return core::theme_parse_color(text).value_or(core::Color{0, 0, 0, 1});
}

// Scales the alpha rather than replacing it: a colour at alpha 0.5 with factor 0.6 ends at 0.3.
core::Color at(core::Color c, float factor) {
  c.a *= factor;
  return c;
}

// The index is the ThemeSlot value, so the table and the enum must keep the same order.
core::Color system_slot(size_t i, bool dark) { return color(dark ? kSystem[i].first : kSystem[i].second); }

uint8_t channel_byte(float v) {
  const float scaled = std::clamp(v * 255.0f, 0.0f, 255.0f);
  return static_cast<uint8_t>(scaled);
}

// An entry that does not parse keeps the zeroes out starts with, which is black, so the result
// still has 16 colours.
TerminalRgb palette_rgb(const core::TerminalPalette& p) {
  TerminalRgb out{};
  for (size_t i = 0; i < 16; ++i) {
    auto c = core::theme_parse_color(p[i]);
    if (c) out[i] = {channel_byte(c->r), channel_byte(c->g), channel_byte(c->b)};
  }
  return out;
}

void apply_typography(BuiltTheme& t, const Typography& typo) {
  t.font_family = typo.family ? *typo.family : std::string(".SystemUIFont");
  // The explicit int is needed because typo.size is a uint8_t and the bounds are ints, from which
  // std::clamp could not deduce one type.
  t.font_size = std::clamp<int>(typo.size, 11, 20);
}

}  // namespace

core::Color overlay_color(bool dark) {
  return core::Color{0, 0, 0, dark ? 0x99 / 255.0f : 0x59 / 255.0f};
}

// Takes just the extremes of the channels, so pure yellow and pure blue both give (1 + 0) / 2 =
// 0.5; alpha plays no part.
float color_lightness(const core::Color& c) {
  const float hi = std::max({c.r, c.g, c.b});
  const float lo = std::min({c.r, c.g, c.b});
  return (hi + lo) / 2;
}

BuiltTheme build_theme(std::string_view id, bool system_dark, const Typography& typography) {
  BuiltTheme t;
  const core::BuiltinTheme* record = core::theme_by_id(id);
  // A built-in theme fixes its own mode; system_dark counts only for the system theme.
  t.dark = record ? record->dark : system_dark;
  t.id = record ? std::string(record->id) : std::string("system");
  apply_typography(t, typography);
  t.overlay = overlay_color(t.dark);
  // Every slot starts at the kit's default of the mode: the system colours.
  for (size_t i = 0; i < kThemeSlotCount; ++i) t.colors[i] = system_slot(i, t.dark);
  if (!record) return t;

  if (record->terminal_palette) t.terminal_palette = palette_rgb(*record->terminal_palette);
  const core::Color background = color(record->shade1), surface = color(record->shade2),
                    muted = color(record->shade3), border = color(record->shade4),
                    foreground = color(record->text), muted_fg = color(record->muted_text),
                    accent = color(record->accent);
  // Themes without a deep background use the surface colour for the sidebar slots.
  const core::Color sidebar = record->deep_background ? color(*record->deep_background) : surface;
  // An accent with channels from 0.5 to 0.9 has lightness 0.7 and gets near-black text; pure red,
  // at 0.5, gets white.
  const core::Color on_accent = color_lightness(accent) > 0.62f ? color("#111111") : color("#ffffff");
  core::Color selection = color(record->accent_soft);
  // The alpha is multiplied by itself or by 0.6, whichever is larger: 0.15 becomes 0.09 and 0.8
  // becomes 0.64.
  selection.a *= std::max(selection.a, 0.6f);

  auto set = [&](S s, core::Color c) { t.colors[static_cast<size_t>(s)] = c; };
  set(S::WindowBackground, background);
  set(S::Text, foreground);
  set(S::SidebarBackground, sidebar);
  set(S::SidebarText, foreground);
  set(S::Border, border);
  set(S::Border2, border);
  set(S::Border3, border);
  set(S::MutedBackground, muted);
  set(S::MutedText, muted_fg);
  set(S::SecondaryBackground, muted);
  set(S::Fill10, at(foreground, 0.10f));
  set(S::Fill14, at(foreground, 0.14f));
  set(S::RaisedBackground, record->dark ? surface : background);
  set(S::Tint5, at(foreground, 0.05f));
  set(S::Tint9, at(foreground, 0.09f));
  set(S::Clear, core::Color{0, 0, 0, 0});
  set(S::Tint7, at(foreground, 0.07f));
  set(S::Accent, accent);
  set(S::AccentHover, at(accent, 0.88f));
  set(S::AccentPressed, at(accent, 0.78f));
  set(S::TextOnAccent, on_accent);
  set(S::Accent60, at(accent, 0.6f));
  set(S::Selection, selection);
  set(S::Caret, color(record->caret));
  set(S::AccentText, accent);
  set(S::Background2, background);
  set(S::Border4, border);
  set(S::Sidebar2, sidebar);
  set(S::Sidebar3, sidebar);
  set(S::Sidebar4, sidebar);
  set(S::Background3, background);
  // ANSI order puts red at 1, green at 2 and yellow at 3. Without a palette these three slots keep
  // the system colours; the other slots are overwritten either way.
  if (record->terminal_palette) {
    const auto& p = *record->terminal_palette;
    set(S::Success, color(p[2]));
    set(S::Warning, color(p[3]));
    set(S::Danger, color(p[1]));
  }
  set(S::Tint18, at(foreground, 0.18f));
  set(S::Tint30, at(foreground, 0.3f));
  return t;
}

}  // namespace mirvane::desktop
