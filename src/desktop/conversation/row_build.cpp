#include "desktop/conversation/row_build.h"

#include "desktop/kit/kit_icons.h"

namespace mirvane::desktop {

QIcon row_icon(const RowBuild& b, std::string_view name, const QColor& color) {
  return QIcon(kit_icon_pixmap(*b.renders, name, color, 16, b.view->devicePixelRatioF()));
}

QLabel* row_icon_label(const RowBuild& b, std::string_view name, const QColor& color, QWidget* parent) {
  if (name.substr(0, 6) == "icons/") name.remove_prefix(6);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".svg") name.remove_suffix(4);
  auto* l = new QLabel(parent);
  l->setFixedSize(16, 16);
  l->setPixmap(kit_icon_pixmap(*b.renders, name, color, 16, b.view->devicePixelRatioF()));
  return l;
}

}  // namespace mirvane::desktop
