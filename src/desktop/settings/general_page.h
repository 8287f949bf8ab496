// The General page: the interface language menu ("language-menu"), then
// the device block: the device connection port with its
// notices, the "Launch Mirvane at login" and "Keep running after closing"
// switches. Shown once the device
// service's state is loaded; before that, its load error alone.
#pragma once

#include "desktop/settings/settings_hooks.h"
#include "desktop/settings/general_toolbar.h"
#include "desktop/settings/settings_page_widget.h"

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QMenu;
class QLineEdit;
class QPushButton;

namespace mirvane::desktop {

struct LanguageMenuItem {
  std::string label;
  // 0 to 4, or 255 for the system's language.
  std::uint8_t index = 255;
  bool checked = false;
};
// The language menu's items for the stored setting: "System (<native name
// of the system language>)", then the five languages by their own names.
std::vector<LanguageMenuItem> language_menu_items(const std::optional<std::string>& setting);

class GeneralPage : public SettingsPageWidget {
 public:
  GeneralPage(Settings& settings, const SettingsHooks& hooks, QWidget* parent);
  void refresh() override;
  // The language menu as it opens now (rebuilt on each opening).
  QMenu* language_menu();

 private:
  const SettingsHooks& hooks_;
  QPushButton* language_ = nullptr;
  std::unique_ptr<GeneralToolbar> toolbar_;
  QLabel* state_error_ = nullptr;
  QWidget* device_card_ = nullptr;
  QLabel* port_description_ = nullptr;
  QLineEdit* port_input_ = nullptr;
  QPushButton* save_port_ = nullptr;
  QLabel* managed_ = nullptr;
  QLabel* saved_ = nullptr;
  QLabel* port_error_ = nullptr;
  QLabel* listen_error_ = nullptr;
  QCheckBox* login_ = nullptr;
  QLabel* login_error_ = nullptr;
  QCheckBox* background_ = nullptr;
  bool port_filled_ = false;

  // The sidebar section switches (general_sections.cpp).
  void add_section_rows(QVBoxLayout* card);
  void show_sections();
  std::array<QCheckBox*, 4> sections_{};
};

}  // namespace mirvane::desktop
