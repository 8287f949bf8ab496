/*
 * Holds the fixed facts about the settings pages in constant tables and works out the frame's
 * geometry from the window's size. A page value is the key to its name and to the loads it starts.
 * The returned names and spans point into static tables, so they stay valid.
 */
#include "desktop/settings/settings_pages.h"

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

namespace {

// Indexed by the SettingsPage value, and searched back to it: the order must follow the enum's, or
// names and pages come apart.
constexpr std::array<std::string_view, kSettingsPageCount> kNames = {
    "General",   "Appearance",      "Integrations", "Automation", "Agents", "Scheduled tasks",
    "Devices",   "Cloud account",   "Workspaces",   "Shortcuts",  "About",  "More from Us",
};

constexpr std::array<SettingsPage, 5> kLocalPages = {SettingsPage::General, SettingsPage::Appearance,
                                                      SettingsPage::Shortcuts, SettingsPage::About,
                                                      SettingsPage::MoreFromUs};
constexpr std::array<SettingsPage, 7> kSyncPages = {
    SettingsPage::CloudAccount, SettingsPage::Devices,    SettingsPage::Workspaces,  SettingsPage::Agents,
    SettingsPage::ScheduledTasks, SettingsPage::Automation, SettingsPage::Integrations};
constexpr std::array<SettingsNavGroup, 2> kGroups = {{{"", kLocalPages}, {"Multi-device sync", kSyncPages}}};

constexpr std::array<SettingsLoad, 1> kAccountOnly = {SettingsLoad::AccountState};
constexpr std::array<SettingsLoad, 2> kAutomationLoads = {SettingsLoad::AccountState, SettingsLoad::Automation};
constexpr std::array<SettingsLoad, 4> kIntegrationLoads = {SettingsLoad::AccountState, SettingsLoad::Connectors,
                                                          SettingsLoad::CloudAgents, SettingsLoad::WebhookBots};

}  // namespace

std::string_view settings_page_name(SettingsPage page) { return kNames[static_cast<size_t>(page)]; }

std::optional<SettingsPage> settings_page_by_name(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<SettingsPage>(i);
  return std::nullopt;
}

std::span<const SettingsNavGroup> settings_nav_groups() { return kGroups; }

std::span<const SettingsLoad> settings_page_loads(SettingsPage page) {
  switch (page) {
    case SettingsPage::General:
    case SettingsPage::Devices:
    case SettingsPage::CloudAccount:
      return kAccountOnly;
    case SettingsPage::Automation:
      return kAutomationLoads;
    case SettingsPage::Integrations:
      return kIntegrationLoads;
    // Agents and Workspaces, for example, start nothing, and so does a new page until it gets a
    // case here.
    default:
      return {};
  }
}

float settings_top_offset(float window_height) {
  const float t = (window_height - static_cast<float>(kSettingsFrameHeight)) * 0.5f;
  return t > 24.0f ? t : 24.0f;
}

int settings_frame_height(int window_height) {
  // With the top offset at its floor of 24, this leaves 24 px below too: 600 gives 552. Under 48
  // the result is 0, not negative.
  return std::max(0, std::min(kSettingsFrameHeight, window_height - 48));
}

int theme_grid_columns(float width, float insets, float rem) {
  const float w = width - insets - 32.0f;
  const float c = std::min(w, static_cast<float>(kSettingsFrameWidth)) - static_cast<float>(kSettingsNavWidth);
  const float inner = c - 2.0f * (rem + 30.0f);
  // So k columns need 208k − 20 px. Width 800, insets 0, rem 16: w 768, c 548, inner 456, and 476
  // / 208 gives 2.
  const float columns = std::floor((inner + 20.0f) / 208.0f);
  // The negated test also sends a NaN to one column, ahead of the cast to int, which is undefined
  // for it.
  if (!(columns >= 1.0f)) return 1;
  return columns > 3.0f ? 3 : static_cast<int>(columns);
}

}  // namespace mirvane::desktop
