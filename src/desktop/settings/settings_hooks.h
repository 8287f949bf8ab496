// What the Settings window's pages take from the window that shows them:
// the theme and typography of the window's workspace and the links of the
// About page. An empty function means its owner is gone: the page shows
// the fallback and a click does nothing.
#pragma once

#include "desktop/settings/settings_pages.h"
#include "core/model/desktop_core/prefs.h"
#include "desktop/settings/update_state.h"
#include "desktop/theme/theme_build.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace mirvane::desktop {

struct KitContext;
class UpgradeNotice;

struct SettingsLink {
  std::string label;
  std::string address;
};

struct SettingsHooks {
  // The theme id of the workspace the window shows ("system" when none).
  std::function<std::string()> current_theme;
  std::function<void(const std::string&)> set_theme;
  std::function<Typography()> typography;
  std::function<void(Typography)> set_typography;
  // The stored interface language: a language code, or none / "system"
  // for the system's; and the user's choice of one, 0 to 4 or 255 for the
  // system's (stores it and switches the translations).
  std::function<std::optional<std::string>()> language;
  std::function<void(std::uint8_t)> set_language;
  // The main window's sidebar sections in the order projects, chats, bots,
  // terminal: whether each is switched on (none without a main window);
  // and switching one of them (its index in that order) on or off.
  std::function<std::optional<std::array<bool, 4>>()> sidebar_sections;
  std::function<void(std::uint8_t section, bool shown)> set_sidebar_section;
  // The sidebar's toolbar layout and its Usage button as the preferences
  // hold them, and the user's change of each (stored, saved, every window
  // redrawn). Without them the General page shows no Toolbar section.
  std::function<core::SidebarLayout()> sidebar_layout;
  std::function<void(core::SidebarLayout)> set_sidebar_layout;
  std::function<bool()> sidebar_usage;
  std::function<void(bool)> set_sidebar_usage;
  // The font families the text system reports.
  std::function<std::vector<std::string>()> font_families;
  // "Website", "Source code", "Feedback", and the links of "More from Us";
  // without links a page shows none (and More from Us is hidden).
  std::vector<SettingsLink> about_links;
  std::vector<SettingsLink> more_links;
  // Opens a web address in the system's browser.
  std::function<void(const std::string&)> open_address;
  // The desktop's updater: its offer and progress, and a user's request
  // (a check, or the install of the offer). No offer: no updater.
  std::shared_ptr<AvailableUpdate> available_update;
  std::shared_ptr<UpdateStatusValue> update_status;
  std::function<void()> request_update;
  // The deferred switch of the background service to this desktop's
  // version, and its "Restart Now"; none: the About page shows no banner.
  std::shared_ptr<UpgradeNotice> upgrade_notice;
  std::function<void()> restart_service_now;
  // False for a device the hub's snapshot lists as not supporting bots;
  // without it every device does.
  std::function<bool(const std::string&)> device_supports_bots;
  // Pages built by other modules (Scheduled tasks): the page's widget under
  // `parent`, or none where the window's own page shows.
  std::function<QWidget*(SettingsPage page, QWidget* parent)> page_for;
  // The application's shared kit (the agent pictures among them); without
  // it the window keeps its own.
  KitContext* kit = nullptr;
};

}  // namespace mirvane::desktop
