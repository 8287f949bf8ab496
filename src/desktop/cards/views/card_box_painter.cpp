#include "desktop/cards/views/card_box_painter.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/kit/nine_patch.h"

#include <QFrame>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace mirvane::desktop {

namespace {

// The look drawn by the frame rule it stands for, in a box of `size`.
QImage drawn_by_rule(const QColor& border, const QColor& background, int radius, const QSize& size, qreal scale) {
  QFrame frame;
  frame.setObjectName(QStringLiteral("card-box-rule"));
  frame.setStyleSheet(QStringLiteral("QFrame#card-box-rule{border:1px solid %1;border-radius:%2px;background:%3;}")
                          .arg(css_color(border), QString::number(radius), css_color(background)));
  frame.resize(size);
  QImage image((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  frame.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

// The box of side nine_patch_side(tile), corners of `corner`, at `scale`
// device pixels a pixel: its corner tiles are the box's, its middle column
// and row its straight edges. Kept in Qt's picture cache, one per look.
QPixmap patch(const QColor& border, const QColor& background, int corner, int tile, int scale) {
  const QString key = QStringLiteral("mirvane-card-box:%1:%2:%3:%4:%5")
                          .arg(border.rgba())
                          .arg(background.rgba())
                          .arg(corner)
                          .arg(tile)
                          .arg(scale);
  QPixmap found;
  if (QPixmapCache::find(key, &found)) return found;
  const int side = nine_patch_side(tile);
  QPixmap made = QPixmap::fromImage(drawn_by_rule(border, background, corner, QSize(side, side), scale));
  QPixmapCache::insert(key, made);
  return made;
}

}  // namespace

bool CardBoxPainter::set_look(const QColor& border, const QColor& background, int radius) {
  radius = std::max(0, radius);
  if (border == border_ && background == background_ && radius == radius_) return false;
  border_ = border;
  background_ = background;
  radius_ = radius;
  whole_ = QImage();
  return true;
}

void CardBoxPainter::paint(QPainter& p, const QSize& size, qreal dpr) {
  const int w = size.width();
  const int h = size.height();
  if (w < 1 || h < 1) return;
  const int scale = static_cast<int>(std::lround(dpr));
  const int corner = radius_;
  if (std::abs(dpr - scale) > 1e-6 || scale < 1 || std::max(1, corner) > (std::min(w, h) - 3) / 2) {
    // A fractional scale has no whole device pixel per pixel to stretch,
    // and a box too small for its corners is drawn whole.
    if (whole_.isNull() || whole_.deviceIndependentSize() != QSizeF(size) || whole_.devicePixelRatio() != dpr)
      whole_ = drawn_by_rule(border_, background_, radius_, size, dpr);
    p.drawImage(QPointF(0, 0), whole_);
    return;
  }
  // A square box still takes its border from tiles of a pixel.
  const int k = std::max(1, corner);
  paint_nine_patch(p, QRect(QPoint(0, 0), size), patch(border_, background_, corner, k, scale), k, scale);
}

}  // namespace mirvane::desktop
