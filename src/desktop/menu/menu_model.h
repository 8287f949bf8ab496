// The application menus as data: titles and items in order, labels already
// translated. Items are actions or separators; no item is checked, disabled
// or a submenu.
#pragma once

#include "desktop/actions/app_actions.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct MenuItem {
  // Empty for a separator.
  std::string label;
  std::optional<Action> action;
  bool separator() const { return !action; }
};

struct AppMenu {
  std::string title;
  std::vector<MenuItem> items;
};

// "Mirvane", "File", "View" and "Window". "Quit Mirvane Completely" is there
// only while `run_in_background` is on: otherwise "Quit Mirvane" already
// stops the service.
std::vector<AppMenu> app_menu_model(bool run_in_background);

}  // namespace mirvane::desktop
