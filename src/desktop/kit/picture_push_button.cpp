/*
 * Sends a push button's paint events through a WidgetPicture, handing it a description of what the
 * button would draw now and QPushButton's own painting as a fallback. It starts with an invalid
 * colour, so there is no picture until a ground is set.
 */
#include "desktop/kit/picture_push_button.h"

#include "desktop/kit/widget_picture.h"

#include <QStyleOptionButton>

namespace mirvane::desktop {

PicturePushButton::PicturePushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  picture_ = new WidgetPicture(
      *this, QColor(),
      WidgetPicture::Owner{[this] {
                             // Built afresh on each call, so hover, press and focus show up in
                             // `state`. Anything new that changes the button's look must be added
                             // here. The icon goes in by its cache key, which differs when another
                             // icon is set.
                             QStyleOptionButton o;
                             initStyleOption(&o);
                             return WidgetPicture::Drawn{
                                 o.text,
                                 {static_cast<qint64>(o.state), static_cast<qint64>(o.features), o.icon.cacheKey(),
                                  o.iconSize.width(), o.iconSize.height(), o.rect.width(), o.rect.height(),
                                  foregroundRole(), backgroundRole()}};
                           },
                           [] { return true; }});
}

void PicturePushButton::set_picture_ground(QWidget* ground) {
  picture_->set_ground_or_none(ground);
}

bool PicturePushButton::picture_valid() const { return picture_->valid(); }

void PicturePushButton::paintEvent(QPaintEvent* event) {
  picture_->paint(event, [this](QPaintEvent* e) { QPushButton::paintEvent(e); });
}

}  // namespace mirvane::desktop
