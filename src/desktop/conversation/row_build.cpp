/*
 * Makes the small widgets the transcript's rows are put together from. Icons are drawn at 16 px
 * for the view's pixel ratio, so `view` and `renders` of the RowBuild must be set before a call.
 */
#include "desktop/conversation/row_build.h"

#include "desktop/conversation/live_spinner.h"
#include "desktop/kit/kit_icons.h"

#include <QHBoxLayout>

namespace mirvane::desktop {

QIcon row_icon(const RowBuild& b, std::string_view name, const QColor& color) {
  return QIcon(kit_icon_pixmap(*b.renders, name, color, 16, b.view->devicePixelRatioF()));
}

QLabel* row_icon_label(const RowBuild& b, std::string_view name, const QColor& color, QWidget* parent) {
  // The renderer gets the bare name: "icons/globe.svg" becomes "globe", and a name without prefix
  // or suffix passes through as it is.
  if (name.substr(0, 6) == "icons/") name.remove_prefix(6);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".svg") name.remove_suffix(4);
  auto* l = new QLabel(parent);
  l->setFixedSize(16, 16);
  l->setPixmap(kit_icon_pixmap(*b.renders, name, color, 16, b.view->devicePixelRatioF()));
  return l;
}

QWidget* row_spinner(const RowBuild& b, QWidget* parent) {
  return new LiveSpinner(kit_icon_pixmap(*b.renders, "loader-circle", b.view->palette().color(QPalette::PlaceholderText),
                                         16, b.view->devicePixelRatioF()),
                         16, parent);
}

QWidget* icons_row(std::initializer_list<QWidget*> widgets, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // A wrapping text takes the row's width (beside a stretch it would be
  // squeezed to its narrowest, a word a line).
  bool wraps = false;
  for (QWidget* child : widgets) {
    if (!child) continue;
    // Callers may build the children with a null parent; from here on the row owns them.
    child->setParent(w);
    auto* label = qobject_cast<QLabel*>(child);
    const bool fills = label && label->wordWrap();
    wraps = wraps || fills;
    row->addWidget(child, fills ? 1 : 0);
  }
  // With no wrapping label to fill the row, the stretch takes the spare width and keeps the
  // widgets at the left.
  if (!wraps) row->addStretch();
  return w;
}

}  // namespace mirvane::desktop
