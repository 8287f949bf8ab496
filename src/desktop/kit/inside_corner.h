// A concave corner where a vertical edge meets the line under it (beside
// the active chat tab): an 8 × 8 px square filled in one colour, taken when
// it is made, except for the quarter disc of radius 8 px around its top
// right corner, or its top left one when `mirrored`. It lets the pointer
// through to what lies under it.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

namespace mirvane::desktop {

class InsideCorner : public QWidget {
 public:
  static constexpr int kSize = 8;

  InsideCorner(const QColor& colour, bool mirrored, QWidget* parent);

  const QColor& colour() const { return colour_; }
  bool mirrored() const { return mirrored_; }
  // The filled shape on `bounds`: from the bottom corner under the disc
  // along an arc of radius 8 to the top of the other side, down that side
  // and back along the bottom.
  static QPainterPath shape(const QRectF& bounds, bool mirrored);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  bool mirrored_;
};

}  // namespace mirvane::desktop
