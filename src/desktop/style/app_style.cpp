/*
 * Nests the deferred icon style inside the pop-up palette style and gives QApplication the outer
 * one.
 */
#include "desktop/style/app_style.h"

#include "desktop/style/deferred_icon_style.h"
#include "desktop/style/popup_palette_style.h"

#include <QApplication>

namespace mirvane::desktop {

void set_app_style() { QApplication::setStyle(new PopupPaletteStyle(new DeferredIconStyle)); }

}  // namespace mirvane::desktop
