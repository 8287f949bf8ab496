/*
 * Builds the widgets and strings that surfaces have in common, from the kit's icons and the
 * theme's colours. The widgets created here get the caller's widget as parent, so Qt deletes them
 * with it and the returned pointers own nothing. English text is translated here, so callers pass
 * it untranslated.
 */
#include "desktop/surfaces/views/view_helpers.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"

#include <QVBoxLayout>

namespace mirvane::desktop {

QIcon surface_icon(KitContext& kit, std::string_view icon, const QColor& color, int px) {
  // Prefix and suffix are dropped independently, so "icons/globe", "globe.svg" and "globe" name
  // the same icon. A bare ".svg" is left alone.
  if (icon.substr(0, 6) == "icons/") icon.remove_prefix(6);
  if (icon.size() > 4 && icon.substr(icon.size() - 4) == ".svg") icon.remove_suffix(4);
  return QIcon(kit_icon_pixmap(kit.renders, icon, color, px));
}

QToolButton* surface_icon_button(KitContext& kit, const BuiltTheme& theme, QString id,
                                 std::string_view icon, std::string_view tooltip, int size,
                                 QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(id);
  b->setAutoRaise(true);
  b->setFixedSize(size, size);
  // The icon scales with the theme's font: size 14 gives 16, and integer division drops the
  // fraction, so 13 gives 14.
  const int px = theme.font_size * 8 / 7;
  b->setIcon(surface_icon(kit, icon, theme_color(theme, ThemeSlot::MutedText), px));
  b->setIconSize(QSize(px, px));
  b->setToolTip(tr_text(tooltip));
  b->setAccessibleName(tr_text(tooltip));
  return b;
}

SurfaceFrame surface_frame(QWidget* root, const BuiltTheme& theme, const QString& bar_name, int left,
                           const QString& body_name) {
  SurfaceFrame frame;
  // The layout installs itself on root, which must not have one already.
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  frame.bar = new QWidget(root);
  frame.bar->setObjectName(bar_name);
  frame.row = new QHBoxLayout(frame.bar);
  frame.row->setContentsMargins(left, 4, 6, 4);
  frame.row->setSpacing(2);
  column->addWidget(frame.bar);
  auto* line = new QWidget(root);
  line->setFixedHeight(1);
  line->setStyleSheet(QString("background: %1;").arg(css_color(theme_color(theme, ThemeSlot::Border))));
  column->addWidget(line);
  frame.body = new QStackedWidget(root);
  frame.body->setObjectName(body_name);
  // Only the body has a stretch factor, so it takes the extra height while the bar keeps its own.
  column->addWidget(frame.body, 1);
  return frame;
}

QString indexed_id(std::string_view id, std::size_t index) {
  return qstr(id) + QLatin1Char('-') + QString::number(index);
}

QString tr_text(std::string_view english) { return qstr(core::i18n_translate(english)); }

}  // namespace mirvane::desktop

namespace mirvane::desktop {

QWidget* open_in_new_window_tooltip(QAbstractButton* button) {
  return app_tooltip_button(button, core::i18n_translate("Open in New Window"));
}

}  // namespace mirvane::desktop
