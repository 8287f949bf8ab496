#include "desktop/kit/nine_patch.h"

#include <QPainter>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// Fills taller than this many device pixels are drawn in bands.
constexpr int kBandDevicePx = 64;

// Draws `source` of `image` stretched over `target`, in bands of at most
// `band` lines.
void draw_banded(QPainter& p, const QRect& target, const QPixmap& image, const QRect& source, int band) {
  for (int y = target.top(); y <= target.bottom(); y += band) {
    const int h = std::min(band, target.bottom() + 1 - y);
    p.drawPixmap(QRect(target.left(), y, target.width(), h), image, source);
  }
}

}  // namespace

void paint_nine_patch(QPainter& p, const QRect& rect, const QPixmap& patch, int k, int scale) {
  const int x = rect.left();
  const int y = rect.top();
  const int w = rect.width();
  const int h = rect.height();
  const int c = k * scale;          // a tile's side in the picture
  const int mid = (k + 1) * scale;  // the picture's middle column and row
  const int far = (nine_patch_side(k) - k) * scale;
  const int band = std::max(1, kBandDevicePx / scale);
  // Corners.
  p.drawPixmap(QRect(x, y, k, k), patch, QRect(0, 0, c, c));
  p.drawPixmap(QRect(x + w - k, y, k, k), patch, QRect(far, 0, c, c));
  p.drawPixmap(QRect(x, y + h - k, k, k), patch, QRect(0, far, c, c));
  p.drawPixmap(QRect(x + w - k, y + h - k, k, k), patch, QRect(far, far, c, c));
  // Edges, stretched from the middle of the picture.
  const QRect across(x + k, y, w - 2 * k, k);
  draw_banded(p, across, patch, QRect(mid, 0, scale, c), band);
  draw_banded(p, across.translated(0, h - k), patch, QRect(mid, far, scale, c), band);
  const QRect down(x, y + k, k, h - 2 * k);
  draw_banded(p, down, patch, QRect(0, mid, c, scale), band);
  draw_banded(p, down.translated(w - k, 0), patch, QRect(far, mid, c, scale), band);
  // The inside.
  draw_banded(p, QRect(x + k, y + k, w - 2 * k, h - 2 * k), patch, QRect(mid, mid, scale, scale), band);
}

}  // namespace mirvane::desktop
