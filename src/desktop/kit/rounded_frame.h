// A rounded rectangle, filled and optionally outlined by 1 px, painted in
// nine parts: the four antialiased corners from a picture drawn once, the
// edges and the inside as plain fills. Cheaper per frame than an
// antialiased path over the whole rectangle, which a transcript paints for
// every code block and bubble in view. GUI thread only.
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
  void make_corners(int radius, qreal dpr);

  QColor background_;
  std::optional<QColor> border_;
  int radius_;
  // The whole frame at (2 * corner + 1) px a side, and what it was made for.
  QPixmap corners_;
  int corners_radius_ = -1;
  qreal corners_dpr_ = 0;
};

}  // namespace mirvane::desktop
