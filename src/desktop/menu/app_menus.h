// The application menus on Linux: a menu bar per main window, all built
// from the one menu model. An item shows the key of its action's binding
// as text only; choosing it hands the action to the key dispatcher from the
// window's focus, so a key press and a menu choice reach the same handler
// and nothing fires twice.
//
// UI thread only. `dispatcher` must outlive this object.
#pragma once

#include "desktop/actions/key_dispatcher.h"
#include "desktop/menu/menu_model.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

namespace mirvane::desktop {

class AppMenus {
 public:
  // `run_in_background` reads the setting each time the menus are built.
  explicit AppMenus(const KeyDispatcher& dispatcher, std::function<bool()> run_in_background);

  // Gives `window` a menu bar of its own, built now and at every rebuild.
  void attach(QMainWindow* window);

  // Builds every window's menus from scratch: after the key map changed,
  // the language changed or `run_in_background` changed.
  void build_app_menus();

 private:
  void build(QMainWindow* window, const std::vector<AppMenu>& model);

  const KeyDispatcher& dispatcher_;
  std::function<bool()> run_in_background_;
  std::vector<QPointer<QMainWindow>> windows_;
};

}  // namespace mirvane::desktop
