// The pages of the Settings window: their fixed numbering, English names
// (also the navigation entries' element ids), the navigation groups, and
// the frame's geometry rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mirvane::desktop {

enum class SettingsPage : uint8_t {
  General = 0,
  Appearance = 1,
  Integrations = 2,
  Automation = 3,
  Agents = 4,
  ScheduledTasks = 5,
  Devices = 6,
  CloudAccount = 7,
  Workspaces = 8,
  Shortcuts = 9,
  About = 10,
  MoreFromUs = 11,
};
inline constexpr size_t kSettingsPageCount = 12;

// "General", "Scheduled tasks", ..., "More from Us": untranslated.
std::string_view settings_page_name(SettingsPage page);
// The page whose name is `name` exactly, or none.
std::optional<SettingsPage> settings_page_by_name(std::string_view name);

struct SettingsNavGroup {
  // Untranslated; empty: the group has no heading.
  std::string_view heading;
  std::span<const SettingsPage> pages;
};
// The two groups in display order.
std::span<const SettingsNavGroup> settings_nav_groups();

// What selecting a page starts, in order.
enum class SettingsLoad : uint8_t { AccountState, Automation, Connectors, CloudAgents, WebhookBots };
std::span<const SettingsLoad> settings_page_loads(SettingsPage page);

inline constexpr int kSettingsFrameWidth = 1040;
inline constexpr int kSettingsFrameHeight = 720;
inline constexpr int kSettingsNavWidth = 220;
// The frame's distance from the window's top: max((H − 720) / 2, 24).
float settings_top_offset(float window_height);
// The frame's height: 720, at most the window's height minus 48.
int settings_frame_height(int window_height);

// Columns of the Appearance page's theme grid for a window `width` px wide
// with `insets` px of left and right insets together and a rem of `rem` px.
int theme_grid_columns(float width, float insets, float rem);

}  // namespace mirvane::desktop
