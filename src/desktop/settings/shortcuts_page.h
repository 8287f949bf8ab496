// The Shortcuts page: the key map's 42 rows by category with their keys,
// conflicts ("Also used by …"), recording by a click on a row's chip,
// "Reset" per row and "Reset all", then the composer's fixed keys.
#pragma once

#include "desktop/settings/settings_page_widget.h"

#include <vector>

class QPushButton;

namespace mirvane::desktop {

class ShortcutsPage : public SettingsPageWidget {
 public:
  ShortcutsPage(Settings& settings, QWidget* parent);
  void refresh() override;

 private:
  struct Row {
    QPushButton* chip = nullptr;
    QPushButton* reset = nullptr;
    QLabel* conflict = nullptr;
  };
  QPushButton* reset_all_ = nullptr;
  std::vector<Row> rows_;
};

}  // namespace mirvane::desktop
