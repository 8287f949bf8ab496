/*
 * Paints a rounded rectangle from a small kept pixmap of its corners, stretched by
 * paint_nine_patch. paint fits the radius to the rectangle, then either draws the paths directly
 * or has make_corners redraw the pixmap when radius or scale differ from the kept ones. Both ways
 * share draw_frame.
 */
#include "desktop/kit/rounded_frame.h"

#include "desktop/kit/nine_patch.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

namespace {

// The frame as antialiased paths, the border over the background, in
// `rect`.
void draw_frame(QPainter& p, const QRectF& rect, const QColor& background, const std::optional<QColor>& border,
                int radius) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(rect, radius, radius);
  if (border) {
    p.setPen(QPen(*border, 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the half pixel inset keeps the line inside the
    // rectangle.
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
}

}  // namespace

RoundedFrame::RoundedFrame(QColor background, std::optional<QColor> border, int radius)
    : background_(background), border_(border), radius_(std::max(0, radius)) {}

void RoundedFrame::make_corners(int radius, int scale) {
  const int side = nine_patch_side(radius + 1);
  corners_ = QPixmap(QSize(side, side) * scale);
  corners_.setDevicePixelRatio(scale);
  corners_.fill(Qt::transparent);
  QPainter p(&corners_);
  draw_frame(p, QRectF(0, 0, side, side), background_, border_, radius);
  corners_radius_ = radius;
  corners_scale_ = scale;
}

void RoundedFrame::paint(QPainter& painter, const QRect& rect, qreal dpr) {
  if (rect.isEmpty()) return;
  // For 30 by 14 and radius 12 this gives min(12, 14 / 2 - 1) = 6. The nine parts would then need
  // 2 * 7 + 1 = 15 px, more than 14, so the paths are drawn. The inner max keeps clamp's upper
  // bound from going below 0.
  const int radius = std::clamp(radius_, 0, std::max(0, std::min(rect.width(), rect.height()) / 2 - 1));
  const int scale = static_cast<int>(std::lround(dpr));
  if (scale < 1 || std::abs(dpr - scale) > 1e-6 || std::min(rect.width(), rect.height()) < 2 * (radius + 1) + 1) {
    // A fractional scale has no whole device pixel to stretch, a tiny
    // rectangle no room for its corners: drawn as paths.
    painter.save();
    draw_frame(painter, QRectF(rect), background_, border_, radius);
    painter.restore();
    return;
  }
  // The initial -1 and 0 match no fitted radius or scale, so the first use makes the pixmap.
  if (radius != corners_radius_ || scale != corners_scale_) make_corners(radius, scale);
  paint_nine_patch(painter, rect, corners_, radius + 1, scale);
}

}  // namespace mirvane::desktop
