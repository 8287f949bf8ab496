#include "desktop/style/popup_palette_style.h"

#include <QWidget>

namespace mirvane::desktop {

PopupPaletteStyle::PopupPaletteStyle(QStyle* base) : QProxyStyle(base) {}

void PopupPaletteStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // Setting the attribute resolves the pop-up's palette and font against
  // its parent's at once, and passes them on to its children.
  if (widget->windowType() == Qt::Popup && widget->parentWidget() &&
      !widget->testAttribute(Qt::WA_WindowPropagation))
    widget->setAttribute(Qt::WA_WindowPropagation);
}

}  // namespace mirvane::desktop
