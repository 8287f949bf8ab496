#include "desktop/menu/app_menus.h"

#include <QMenuBar>

#include <algorithm>

namespace mirvane::desktop {

AppMenus::AppMenus(const KeyDispatcher& dispatcher, std::function<bool()> run_in_background)
    : dispatcher_(dispatcher), run_in_background_(std::move(run_in_background)) {}

void AppMenus::attach(QMainWindow* window) {
  windows_.emplace_back(window);
  build(window, app_menu_model(run_in_background_()));
}

void AppMenus::build_app_menus() {
  std::erase_if(windows_, [](const QPointer<QMainWindow>& w) { return w.isNull(); });
  const auto model = app_menu_model(run_in_background_());
  for (const auto& w : windows_) build(w, model);
}

void AppMenus::build(QMainWindow* window, const std::vector<AppMenu>& model) {
  auto* bar = new QMenuBar(window);
  bar->setObjectName("app_menu_bar");
  // Each window carries its own bar; no global menu of the desktop.
  bar->setNativeMenuBar(false);
  for (const AppMenu& m : model) {
    QMenu* menu = bar->addMenu(QString::fromStdString(m.title));
    for (const MenuItem& item : m.items) {
      if (item.separator()) {
        menu->addSeparator();
        continue;
      }
      // The text after a tab is shown where a menu shows shortcuts; no
      // QAction shortcut is set, the key dispatcher owns the keys.
      QString text = QString::fromStdString(item.label);
      const QString keys = dispatcher_.shortcut_text(item.action->name);
      if (!keys.isEmpty()) text += '\t' + keys;
      QAction* action = menu->addAction(text);
      action->setObjectName(QString::fromUtf8(item.action->name.data(), item.action->name.size()));
      const Action chosen = *item.action;
      QObject::connect(action, &QAction::triggered, window, [this, window, chosen] {
        QWidget* focus = window->focusWidget();
        dispatcher_.dispatch(focus ? focus : window, chosen.name);
      });
    }
  }
  // Replaces (and deletes) the previous bar. It stays hidden under the
  // window's own frame until a lone Alt press shows it.
  bar->setVisible(false);
  window->setMenuBar(bar);
}

}  // namespace mirvane::desktop
