/*
 * Paints a tool button through a WidgetPicture. paintEvent passes the event on with a callback
 * that draws the button through paint_button, while the constructor's lambda describes the
 * button's current look as a text and a list of numbers taken from its style option.
 */
#include "desktop/kit/picture_tool_button.h"

#include "desktop/kit/widget_picture.h"

#include <QStyleOptionToolButton>

namespace mirvane::desktop {

PictureToolButton::PictureToolButton(QWidget* parent) : QToolButton(parent) {
  picture_ = new WidgetPicture(
      *this, QColor(),
      WidgetPicture::Owner{[this] {
                             // Filled afresh at each call, so hover, focus or checked are read as
                             // they stand then. A new input to the look has to join the list below
                             // to count as a difference.
                             QStyleOptionToolButton o;
                             initStyleOption(&o);
                             return WidgetPicture::Drawn{
                                 o.text,
                                 {static_cast<qint64>(o.state), static_cast<qint64>(o.features),
                                  static_cast<qint64>(o.subControls), static_cast<qint64>(o.activeSubControls),
                                  o.icon.cacheKey(), o.iconSize.width(), o.iconSize.height(), o.rect.width(),
                                  o.rect.height(), o.toolButtonStyle, o.arrowType, foregroundRole(),
                                  backgroundRole()}};
                           },
                           [] { return true; }});
}

void PictureToolButton::set_picture_ground(QWidget* ground) {
  picture_->set_ground_or_none(ground);
}

void PictureToolButton::set_picture_background(QColor background) { picture_->set_background(background); }

bool PictureToolButton::picture_valid() const { return picture_->valid(); }

void PictureToolButton::paintEvent(QPaintEvent* event) {
  picture_->paint(event, [this](QPaintEvent* e) { paint_button(e); });
}

// Names the base class's paintEvent, since the override above would lead back here without end.
void PictureToolButton::paint_button(QPaintEvent* event) { QToolButton::paintEvent(event); }

}  // namespace mirvane::desktop
