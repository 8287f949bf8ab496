#include "desktop/kit/banded_paint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

namespace {

constexpr int kBandDeviceRows = 64;

int band_rows(qreal dpr) { return std::max(1, static_cast<int>(kBandDeviceRows / std::max(1.0, std::ceil(dpr)))); }

}  // namespace

void fill_in_bands(QPainter& p, const QRect& rect, const QColor& color, qreal dpr) {
  const int band = band_rows(dpr);
  for (int y = rect.top(); y <= rect.bottom(); y += band)
    p.fillRect(QRect(rect.left(), y, rect.width(), std::min(band, rect.bottom() + 1 - y)), color);
}

void draw_in_bands(QPainter& p, const QRect& target, const QPixmap& picture, const QRect& source, qreal dpr) {
  const int band = band_rows(dpr);
  for (int y = target.top(); y <= target.bottom(); y += band)
    p.drawPixmap(QRect(target.left(), y, target.width(), std::min(band, target.bottom() + 1 - y)), picture, source);
}

void copy_in_bands(QPainter& p, const QRect& rect, const QPixmap& picture, qreal dpr) {
  const int band = band_rows(dpr);
  for (int y = rect.top(); y <= rect.bottom(); y += band) {
    const QRect part(rect.left(), y, rect.width(), std::min(band, rect.bottom() + 1 - y));
    const QRectF source(QPointF(part.topLeft()) * dpr, QSizeF(part.size()) * dpr);
    p.drawPixmap(QRectF(part), picture, source);
  }
}

}  // namespace mirvane::desktop
