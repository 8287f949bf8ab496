// The Automation page: the device selector, the "Browser Use" and
// "Computer Use" tabs, Refresh, the notice and error boxes and the card of
// the chosen tab, drawn from the Settings entity's automation state.
#pragma once

#include "desktop/settings/device_picker.h"
#include "desktop/settings/settings_hooks.h"
#include "desktop/settings/settings_page_widget.h"

#include <string>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace mirvane::desktop {

class AutomationPage : public SettingsPageWidget {
 public:
  AutomationPage(Settings& settings, const SettingsHooks& hooks, QWidget* parent);
  void refresh() override;

 private:
  // The state the card shows; the card is built again only when it changes.
  std::string card_view() const;
  void build_browser_card(QVBoxLayout* card);
  void build_computer_card(QVBoxLayout* card);
  // The always-allowed list under a card: its caption and one line per
  // entry with its "Revoke".
  void build_allowed(QVBoxLayout* card, const char* caption, const std::vector<std::string>& entries,
                     const char* id, bool site);

  const SettingsHooks& hooks_;
  SettingsDevicePicker* device_ = nullptr;
  QPushButton* tabs_[2] = {nullptr, nullptr};
  QLabel* caption_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* card_ = nullptr;
  std::string shown_;
};

}  // namespace mirvane::desktop
