#include "desktop/cards/views/card_box.h"

#include <QPainter>

namespace mirvane::desktop {

CardBox::CardBox(QWidget* parent) : QFrame(parent) {
  // The border's room, as a style sheet's border gives it.
  setContentsMargins(1, 1, 1, 1);
}

void CardBox::set_look(const QColor& border, const QColor& background, int radius) {
  if (painter_.set_look(border, background, radius)) update();
}

void CardBox::hideEvent(QHideEvent*) { painter_.forget(); }

void CardBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  painter_.paint(p, size(), devicePixelRatioF());
}

}  // namespace mirvane::desktop
