// Fills and stretched pictures painted in bands of at most 64 device rows:
// Qt's raster engine hands a fill of more rows (about 96) to its thread
// pool, and a frame then pays for waking its threads, which costs more
// than the fill. GUI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>

class QPainter;

namespace mirvane::desktop {

// painter.fillRect(rect, color), band by band; `dpr` is the painter's
// device pixel ratio.
void fill_in_bands(QPainter& painter, const QRect& rect, const QColor& color, qreal dpr);

// `source` of `picture` stretched over `target`, band by band.
void draw_in_bands(QPainter& painter, const QRect& target, const QPixmap& picture, const QRect& source, qreal dpr);

// painter.drawImage(at, image), band by band where the image is a whole
// number of pixels high at its device pixel ratio (else at once).
void draw_image_in_bands(QPainter& painter, const QPoint& at, const QImage& image);

// The part `rect` of `picture` (drawn at the painter's device pixel ratio
// `dpr`, which it has too) at the same place, unscaled, band by band.
void copy_in_bands(QPainter& painter, const QRect& rect, const QPixmap& picture, qreal dpr);

}  // namespace mirvane::desktop
