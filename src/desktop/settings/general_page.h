// The General page's device block: the device connection port with its
// notices, the "Launch Mirvane at login" and "Keep running after closing"
// switches. Shown once the device
// service's state is loaded; before that, its load error alone.
#pragma once

#include "desktop/settings/settings_page_widget.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace mirvane::desktop {

class GeneralPage : public SettingsPageWidget {
 public:
  GeneralPage(Settings& settings, QWidget* parent);
  void refresh() override;

 private:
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
};

}  // namespace mirvane::desktop
