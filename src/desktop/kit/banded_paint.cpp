/*
 * Paints fills and pictures as horizontal strips, top to bottom, each strip's height coming from
 * band_rows(). Loops count in logical pixels, while source rectangles are in the picture's own
 * pixels. An empty area paints nothing.
 */
#include "desktop/kit/banded_paint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

namespace {

constexpr int kBandDeviceRows = 64;

// Rounding the ratio up keeps a band within the limit: 1.5 counts as 2, giving 32 logical or 48
// device rows. At least one row is needed for the loops to advance.
int band_rows(qreal dpr) { return std::max(1, static_cast<int>(kBandDeviceRows / std::max(1.0, std::ceil(dpr)))); }

}  // namespace

void fill_in_bands(QPainter& p, const QRect& rect, const QColor& color, qreal dpr) {
  const int band = band_rows(dpr);
  // QRect's bottom() is the last row inside, hence the + 1 below.
  for (int y = rect.top(); y <= rect.bottom(); y += band)
    p.fillRect(QRect(rect.left(), y, rect.width(), std::min(band, rect.bottom() + 1 - y)), color);
}

void draw_in_bands(QPainter& p, const QRect& target, const QPixmap& picture, const QRect& source, qreal dpr) {
  const int band = band_rows(dpr);
  for (int y = target.top(); y <= target.bottom(); y += band)
    p.drawPixmap(QRect(target.left(), y, target.width(), std::min(band, target.bottom() + 1 - y)), picture, source);
}

void draw_image_in_bands(QPainter& p, const QPoint& at, const QImage& image) {
  const qreal dpr = image.devicePixelRatio();
  const int scale = static_cast<int>(std::lround(dpr));
  // Otherwise band edges could fall between source pixels.
  if (scale < 1 || std::abs(dpr - scale) > 1e-6 || image.height() % scale != 0 || image.width() % scale != 0) {
    p.drawImage(at, image);
    return;
  }
  const int band = band_rows(dpr);
  const int width = image.width() / scale;
  const int height = image.height() / scale;
  for (int y = 0; y < height; y += band) {
    const int rows = std::min(band, height - y);
    p.drawImage(QRect(at.x(), at.y() + y, width, rows), image, QRect(0, y * scale, image.width(), rows * scale));
  }
}

void copy_in_bands(QPainter& p, const QRect& rect, const QPixmap& picture, qreal dpr) {
  const int band = band_rows(dpr);
  for (int y = rect.top(); y <= rect.bottom(); y += band) {
    const QRect part(rect.left(), y, rect.width(), std::min(band, rect.bottom() + 1 - y));
    // Fractional coordinates are kept: at 1.5, row 33 starts at 49.5.
    const QRectF source(QPointF(part.topLeft()) * dpr, QSizeF(part.size()) * dpr);
    p.drawPixmap(QRectF(part), picture, source);
  }
}

}  // namespace mirvane::desktop
