/*
 * Draws the button and its menu from one access value. show_access skips a repeated value through
 * shown_ and built_, and changeEvent clears built_ so that a palette change gets past that check.
 * Picking a level only emits chosen: the button keeps its icon and label until show_access is
 * called with the new value.
 */
#include "desktop/composer/access_picker.h"

#include "core/model/threads/labels.h"
#include "desktop/composer/access_levels.h"
#include "desktop/kit/kit_icons.h"

#include <QEvent>
#include <QMenu>

namespace mirvane::desktop {

namespace {
constexpr int kIconPx = 14;
}

AccessPicker::AccessPicker(SvgRenderCache& renders, QWidget* parent) : PictureToolButton(parent), renders_(renders) {
  setObjectName("access-picker");
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  menu_ = new QMenu(this);
  menu_->setObjectName("access-menu");
  // The menu shows the palette and font of the window it opens from, and
  // follows their changes.
  menu_->setAttribute(Qt::WA_WindowPropagation);
  setMenu(menu_);
}

void AccessPicker::changeEvent(QEvent* event) {
  PictureToolButton::changeEvent(event);
  // Before the first show_access there is no value to draw again.
  if (event->type() != QEvent::PaletteChange || !built_) return;
  built_ = false;
  show_access(shown_);
}

void AccessPicker::show_access(const std::string& access) {
  if (built_ && access == shown_) return;
  built_ = true;
  shown_ = access;
  const QColor color = palette().color(QPalette::ButtonText);
  const qreal dpr = devicePixelRatioF();
  setIcon(QIcon(kit_icon_pixmap(renders_, access_icon(access), color, kIconPx, dpr)));
  setText(QString::fromStdString(core::access_mode_label(access)));
  // This deletes the old actions, which the menu owns, so a pointer to one must not be kept across
  // calls.
  menu_->clear();
  for (const auto& level : kAccessLevels) {
    const std::string value(level.value);
    QAction* a = menu_->addAction(QIcon(kit_icon_pixmap(renders_, level.icon, color, kIconPx, dpr)),
                                  QString::fromStdString(core::access_mode_label(value)));
    a->setObjectName(QString::fromStdString("access-" + value));
    a->setCheckable(true);
    // An unknown value leaves all levels unchecked.
    a->setChecked(value == access);
    connect(a, &QAction::triggered, this, [this, value] { Q_EMIT chosen(QString::fromStdString(value)); });
  }
}

}  // namespace mirvane::desktop
