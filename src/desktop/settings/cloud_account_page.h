// The Cloud account page: signing this desktop in through the browser and
// out again, and the shortcuts to the features that need the account.
#pragma once

#include "desktop/settings/settings_page_widget.h"

class QFrame;
class QPushButton;

namespace mirvane::desktop {

class CloudAccountPage : public SettingsPageWidget {
 public:
  CloudAccountPage(Settings& settings, QWidget* parent);
  void refresh() override;

 private:
  QLabel* error_ = nullptr;
  QLabel* loading_ = nullptr;
  QWidget* content_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* sign_in_ = nullptr;
  QPushButton* cancel_sign_in_ = nullptr;
  QPushButton* sign_out_ = nullptr;
  QWidget* confirm_ = nullptr;
  QPushButton* confirm_sign_out_ = nullptr;
  QLabel* host_notice_ = nullptr;
};

}  // namespace mirvane::desktop
