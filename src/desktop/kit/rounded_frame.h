// A rounded rectangle, filled and optionally outlined by 1 px, painted cut
// in nine (kit/nine_patch.h) from a picture of it drawn once: cheaper per
// frame than antialiased paths over the whole rectangle, which a
// transcript paints for every code block and bubble in view. GUI thread
// only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>

#include <optional>

class QPainter;

namespace mirvane::desktop {

class RoundedFrame {
 public:
  // `border`: a 1 px line inside the rectangle's edge, over the
  // background; none when empty.
  RoundedFrame(QColor background, std::optional<QColor> border, int radius);

  // Paints into `rect` at the painter's device pixel ratio `dpr`. The
  // radius shrinks to fit a small rectangle.
  void paint(QPainter& painter, const QRect& rect, qreal dpr);

 private:
  void make_corners(int radius, int scale);

  QColor background_;
  std::optional<QColor> border_;
  int radius_;
  // The frame at nine_patch_side(radius + 1) px a side, and the radius and
  // scale it was drawn for.
  QPixmap corners_;
  int corners_radius_ = -1;
  int corners_scale_ = 0;
};

}  // namespace mirvane::desktop
