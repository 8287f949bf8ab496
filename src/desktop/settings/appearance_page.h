// The Appearance page: the typography's font and text size menus, and the
// theme grid (the "system" card, then the built-in themes) for the
// workspace the window shows, in 1 to 3 columns by the window's width.
#pragma once

#include "desktop/settings/settings_hooks.h"
#include "desktop/settings/settings_page_widget.h"

#include <vector>

class QGridLayout;
class QMenu;
class QPushButton;

namespace mirvane::desktop {

class ThemeCard;

// The font menu's entries: "System" first (none), then each reported family
// that is not empty and does not begin with "."; in the order reported.
std::vector<std::optional<std::string>> font_menu_entries(const std::vector<std::string>& families);

class AppearancePage : public SettingsPageWidget {
 public:
  AppearancePage(Settings& settings, const SettingsHooks& hooks, QWidget* parent);
  void refresh() override;
  int columns() const { return columns_; }
  // Builds the menus as they open now (for the buttons and for tests).
  void fill_font_menu(QMenu* menu);
  void fill_size_menu(QMenu* menu);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Typography typography() const;
  void choose(Typography t);
  void lay_out_cards();

  const SettingsHooks& hooks_;
  QPushButton* font_ = nullptr;
  QPushButton* size_ = nullptr;
  QGridLayout* grid_ = nullptr;
  std::vector<ThemeCard*> cards_;
  int columns_ = 0;
};

}  // namespace mirvane::desktop
