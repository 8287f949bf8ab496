#include "desktop/kit/rounded_frame.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

RoundedFrame::RoundedFrame(QColor background, std::optional<QColor> border, int radius)
    : background_(background), border_(border), radius_(std::max(0, radius)) {}

void RoundedFrame::make_corners(int radius, qreal dpr) {
  const int side = 2 * (radius + 1) + 1;
  corners_ = QPixmap(QSize(static_cast<int>(std::ceil(side * dpr)), static_cast<int>(std::ceil(side * dpr))));
  corners_.setDevicePixelRatio(dpr);
  corners_.fill(Qt::transparent);
  QPainter p(&corners_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_);
  p.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
  if (border_) {
    p.setPen(QPen(*border_, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), radius, radius);
  }
  corners_radius_ = radius;
  corners_dpr_ = dpr;
}

void RoundedFrame::paint(QPainter& painter, const QRect& rect, qreal dpr) {
  if (rect.isEmpty()) return;
  const int radius = std::clamp(radius_, 0, std::max(0, std::min(rect.width(), rect.height()) / 2 - 1));
  if (radius != corners_radius_ || dpr != corners_dpr_) make_corners(radius, dpr);
  // A corner square; the picture's middle row and column are the straight
  // edges.
  const int c = radius + 1;
  const int x0 = rect.left();
  const int y0 = rect.top();
  const int w = rect.width();
  const int h = rect.height();
  auto corner = [&](int dx, int dy, int sx, int sy) {
    painter.drawPixmap(QRectF(x0 + dx, y0 + dy, c, c), corners_, QRectF(sx * dpr, sy * dpr, c * dpr, c * dpr));
  };
  corner(0, 0, 0, 0);
  corner(w - c, 0, c + 1, 0);
  corner(0, h - c, 0, c + 1);
  corner(w - c, h - c, c + 1, c + 1);
  // The edges between the corners and the inside: the background in
  // fills that never overlap (a translucent colour is laid once), the
  // border over it.
  painter.fillRect(QRect(x0 + c, y0, w - 2 * c, c), background_);
  painter.fillRect(QRect(x0 + c, y0 + h - c, w - 2 * c, c), background_);
  painter.fillRect(QRect(x0, y0 + c, w, h - 2 * c), background_);
  if (border_) {
    painter.fillRect(QRect(x0 + c, y0, w - 2 * c, 1), *border_);
    painter.fillRect(QRect(x0 + c, y0 + h - 1, w - 2 * c, 1), *border_);
    painter.fillRect(QRect(x0, y0 + c, 1, h - 2 * c), *border_);
    painter.fillRect(QRect(x0 + w - 1, y0 + c, 1, h - 2 * c), *border_);
  }
}

}  // namespace mirvane::desktop
