/*
 * Adds one action or separator to the menu for each item, in order.
 */
#include "desktop/surfaces/views/menu_adapter.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/surfaces/views/view_helpers.h"

namespace mirvane::desktop {

QMenu* fill_surface_menu(QMenu* menu, const SurfaceMenu& items, KitContext& kit, const BuiltTheme& theme) {
  for (const auto& item : items) {
    if (item.separator()) {
      menu->addSeparator();
      continue;
    }
    auto* action = menu->addAction(tr_text(item.label));
    // The untranslated label is the object name, so finding an action by name does not depend on
    // the language.
    action->setObjectName(QString::fromStdString(item.label));
    if (!item.icon.empty())
      action->setIcon(surface_icon(kit, item.icon, theme_color(theme, ThemeSlot::Text), theme.font_size));
    action->setEnabled(item.enabled);
    // An empty action leaves the entry selectable but without effect.
    QObject::connect(action, &QAction::triggered, menu, [run = item.action] {
      if (run) run();
    });
  }
  return menu;
}

}  // namespace mirvane::desktop
