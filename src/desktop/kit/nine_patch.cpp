/*
 * Splits the target into four corners, four edges and an inside that meet without overlapping;
 * target rectangles are in the painter's units, source rectangles in the picture's device pixels.
 */
#include "desktop/kit/nine_patch.h"

#include "desktop/kit/banded_paint.h"

#include <QPainter>

namespace mirvane::desktop {

void paint_nine_patch(QPainter& p, const QRect& rect, const QPixmap& patch, int k, int scale) {
  const int x = rect.left();
  const int y = rect.top();
  const int w = rect.width();
  const int h = rect.height();
  const int c = k * scale;          // a tile's side in the picture
  const int mid = (k + 1) * scale;  // the picture's middle column and row
  // Where the right and bottom tiles begin. For k = 4 and scale 2 the side is 11, so `c` is 8,
  // `mid` 10 and `far` 14, and the last tile ends at 22, the picture's full width.
  const int far = (nine_patch_side(k) - k) * scale;
  // Corners.
  p.drawPixmap(QRect(x, y, k, k), patch, QRect(0, 0, c, c));
  p.drawPixmap(QRect(x + w - k, y, k, k), patch, QRect(far, 0, c, c));
  p.drawPixmap(QRect(x, y + h - k, k, k), patch, QRect(0, far, c, c));
  p.drawPixmap(QRect(x + w - k, y + h - k, k, k), patch, QRect(far, far, c, c));
  // Edges, stretched from the middle of the picture.
  const QRect across(x + k, y, w - 2 * k, k);
  // The source strip is one unscaled pixel wide, and a rect of at least 2k + 1 leaves at least one
  // pixel to cover.
  draw_in_bands(p, across, patch, QRect(mid, 0, scale, c), scale);
  draw_in_bands(p, across.translated(0, h - k), patch, QRect(mid, far, scale, c), scale);
  const QRect down(x, y + k, k, h - 2 * k);
  draw_in_bands(p, down, patch, QRect(0, mid, c, scale), scale);
  draw_in_bands(p, down.translated(w - k, 0), patch, QRect(far, mid, c, scale), scale);
  // The inside.
  draw_in_bands(p, QRect(x + k, y + k, w - 2 * k, h - 2 * k), patch, QRect(mid, mid, scale, scale), scale);
}

}  // namespace mirvane::desktop
