/*
 * Paints a band's fill and bottom line straight from two stored colours, which the setter changes
 * and the paint event reads.
 */
#include "desktop/cards/views/card_header_band.h"

#include "desktop/kit/banded_paint.h"

#include <QPainter>

namespace mirvane::desktop {

CardHeaderBand::CardHeaderBand(QWidget* parent) : QFrame(parent) {}

void CardHeaderBand::set_look(const QColor& background, const QColor& line) {
  // An unchanged look returns early, so setting it again schedules no repaint.
  if (background == background_ && line == line_) return;
  background_ = background;
  line_ = line;
  update();
}

void CardHeaderBand::paintEvent(QPaintEvent*) {
  if (width() < 1 || height() < 1) return;
  QPainter p(this);
  const qreal dpr = devicePixelRatioF();
  fill_in_bands(p, rect(), background_, dpr);
  p.fillRect(QRect(0, height() - 1, width(), 1), line_);
}

}  // namespace mirvane::desktop
