// The bar under the header that says the background service switches to
// this desktop's newer version once its active tasks finish, or is
// switching now. Hidden while there is no deferred switch.
#pragma once

#include "desktop/service/service_link.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace mirvane::desktop {

class UpdateBanner : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateBanner(QWidget* parent);
  void show_upgrade(const std::optional<DeferredUpgrade>& upgrade);

 Q_SIGNALS:
  // The "Restart Now" button was pressed.
  void restart_now();

 private:
  QLabel* text_ = nullptr;
  QPushButton* restart_ = nullptr;
};

}  // namespace mirvane::desktop
