// The rounded box of a style sheet rule "border:1px solid; border-radius;
// background", painted without the rule: the rule draws a small box once
// per look (shared through Qt's picture cache), which is painted cut in
// nine (kit/nine_patch.h). On a fractional scale, or where the box is too
// small for its corners, the rule draws the whole box, kept until the size
// changes or forget() is called. The card boxes and the card buttons paint
// through it.
//
// UI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

class QPainter;

namespace mirvane::desktop {

class CardBoxPainter {
 public:
  // The border's and the fill's colours (either may be translucent) and the
  // corners' radius in logical pixels (at most half the shorter side is
  // used). Returns whether the look changed.
  bool set_look(const QColor& border, const QColor& background, int radius);
  QColor border_color() const { return border_; }
  QColor background_color() const { return background_; }
  int radius() const { return radius_; }

  // Paints the box over (0, 0, size) on `painter`, whose device has `dpr`
  // device pixels a pixel.
  void paint(QPainter& painter, const QSize& size, qreal dpr);

  // Drops the whole box kept for a fractional scale or a tiny box.
  void forget() { whole_ = QImage(); }

 private:
  QColor border_;
  QColor background_;
  int radius_ = 0;
  QImage whole_;
};

}  // namespace mirvane::desktop
