#include "desktop/cards/views/card_box.h"

#include "desktop/kit/kit_icons.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace mirvane::desktop {

namespace {

// Fills taller than this many device pixels are drawn in bands: the
// raster engine hands a fill of more lines to its thread pool.
constexpr int kBandDevicePx = 64;
// Looks kept in the shared corner pictures before they are dropped.
constexpr std::size_t kPatchesKept = 64;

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

using PatchKey = std::tuple<QRgb, QRgb, int, int>;

// The box of side 2 * tile + 3, corners of `corner`, at `scale` device
// pixels a pixel: its corner tiles are the box's, its middle column and
// row its straight edges.
const QImage& patch(const QColor& border, const QColor& background, int corner, int tile, int scale) {
  static std::map<PatchKey, QImage> patches;
  const PatchKey key{border.rgba(), background.rgba(), corner, scale};
  auto found = patches.find(key);
  if (found != patches.end()) return found->second;
  if (patches.size() >= kPatchesKept) patches.clear();
  const int side = 2 * tile + 3;
  return patches.emplace(key, drawn_by_rule(border, background, corner, QSize(side, side), scale)).first->second;
}

// Draws `source` of `image` stretched over `target`, in bands of at most
// `band` lines.
void draw_banded(QPainter& p, const QRect& target, const QImage& image, const QRect& source, int band) {
  for (int y = target.top(); y <= target.bottom(); y += band) {
    const int h = std::min(band, target.bottom() + 1 - y);
    p.drawImage(QRect(target.left(), y, target.width(), h), image, source);
  }
}

}  // namespace

CardBox::CardBox(QWidget* parent) : QFrame(parent) {
  // The border's room, as a style sheet's border gives it.
  setContentsMargins(1, 1, 1, 1);
}

void CardBox::set_look(const QColor& border, const QColor& background, int radius) {
  if (border == border_ && background == background_ && radius == radius_) return;
  border_ = border;
  background_ = background;
  radius_ = std::max(0, radius);
  whole_ = QImage();
  update();
}

void CardBox::hideEvent(QHideEvent*) { whole_ = QImage(); }

void CardBox::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  if (w < 1 || h < 1) return;
  QPainter p(this);
  const qreal dpr = devicePixelRatioF();
  const int scale = static_cast<int>(std::lround(dpr));
  const int corner = radius_;
  if (std::abs(dpr - scale) > 1e-6 || scale < 1 || std::max(1, corner) > (std::min(w, h) - 3) / 2) {
    // A fractional scale has no whole device pixel per pixel to stretch,
    // and a box too small for its corners is drawn whole, kept while shown.
    if (whole_.isNull() || whole_.deviceIndependentSize() != QSizeF(size()) || whole_.devicePixelRatio() != dpr)
      whole_ = drawn_by_rule(border_, background_, radius_, size(), dpr);
    p.drawImage(QPointF(0, 0), whole_);
    return;
  }
  // A square box still takes its border from tiles of a pixel.
  const int k = std::max(1, corner);
  const QImage& image = patch(border_, background_, corner, k, scale);
  const int side = 2 * k + 3;
  const int c = k * scale;  // a tile's side in the picture
  const int mid = (k + 1) * scale;  // the picture's middle column and row
  const int far = (side - k) * scale;
  const int band = std::max(1, kBandDevicePx / scale);
  // Corners.
  p.drawImage(QRect(0, 0, k, k), image, QRect(0, 0, c, c));
  p.drawImage(QRect(w - k, 0, k, k), image, QRect(far, 0, c, c));
  p.drawImage(QRect(0, h - k, k, k), image, QRect(0, far, c, c));
  p.drawImage(QRect(w - k, h - k, k, k), image, QRect(far, far, c, c));
  // Edges, stretched from the middle of the picture.
  const QRect across(k, 0, w - 2 * k, k);
  draw_banded(p, across, image, QRect(mid, 0, scale, c), band);
  draw_banded(p, across.translated(0, h - k), image, QRect(mid, far, scale, c), band);
  const QRect down(0, k, k, h - 2 * k);
  draw_banded(p, down, image, QRect(0, mid, c, scale), band);
  draw_banded(p, down.translated(w - k, 0), image, QRect(far, mid, c, scale), band);
  // The inside.
  draw_banded(p, QRect(k, k, w - 2 * k, h - 2 * k), image, QRect(mid, mid, scale, scale), band);
}

}  // namespace mirvane::desktop
