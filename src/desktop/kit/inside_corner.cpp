#include "desktop/kit/inside_corner.h"

#include <QPainter>

namespace mirvane::desktop {

InsideCorner::InsideCorner(const QColor& colour, bool mirrored, QWidget* parent)
    : QWidget(parent), colour_(colour), mirrored_(mirrored) {
  setFixedSize(kSize, kSize);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPainterPath InsideCorner::shape(const QRectF& bounds, bool mirrored) {
  constexpr double r = kSize;
  const double left = bounds.left(), right = bounds.right(), top = bounds.top(), bottom = bounds.bottom();
  QPainterPath path;
  if (!mirrored) {
    // The disc's centre is the top right corner: from below it (at the
    // bottom right) round to the top of the left side.
    path.moveTo(right, bottom);
    path.arcTo(QRectF(right - r, top - r, 2 * r, 2 * r), 270, -90);
    path.lineTo(left, bottom);
  } else {
    path.moveTo(left, bottom);
    path.arcTo(QRectF(left - r, top - r, 2 * r, 2 * r), 270, 90);
    path.lineTo(right, bottom);
  }
  path.closeSubpath();
  return path;
}

void InsideCorner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(shape(QRectF(rect()), mirrored_), colour_);
}

}  // namespace mirvane::desktop
