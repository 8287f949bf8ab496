// A box painted from a small picture of it cut in nine: the picture is
// (2k + 3) px a side at a whole number of device pixels a pixel; its
// k-px corner tiles are drawn as they are and its middle column and row
// are stretched over the edges and the inside, in bands
// (kit/banded_paint.h). GUI thread only.
#pragma once

#include <QPixmap>
#include <QRect>

class QPainter;

namespace mirvane::desktop {

// The side of the picture for corner tiles of `k` px.
constexpr int nine_patch_side(int k) { return 2 * k + 3; }

// Paints `patch` (side nine_patch_side(k) px, device pixel ratio `scale`)
// over `rect`; `rect` is at least 2k + 1 px a side.
void paint_nine_patch(QPainter& painter, const QRect& rect, const QPixmap& patch, int k, int scale);

}  // namespace mirvane::desktop
