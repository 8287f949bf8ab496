// A SurfaceMenu as a QMenu: labels translated, kit icons, disabled items,
// separators; choosing an item runs its action.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/surface_menus.h"
#include "desktop/theme/theme_build.h"

#include <QMenu>

namespace mirvane::desktop {

// Appends the items to `menu` and returns it.
QMenu* fill_surface_menu(QMenu* menu, const SurfaceMenu& items, KitContext& kit, const BuiltTheme& theme);

}  // namespace mirvane::desktop
