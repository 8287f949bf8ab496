// A label on a square tile: the palette's base colour inside a 1 px border
// of its mid colour, corners rounded by 10 px. Logos and marks sit on it.
// Painted here rather than by a style sheet: a list may hold a thousand.
#pragma once

#include <QLabel>
#include <QPainter>
#include <QPen>

namespace mirvane::desktop {

class TileLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* e) override {
    {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(palette().color(QPalette::Mid), 1));
      p.setBrush(palette().color(QPalette::Base));
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    QLabel::paintEvent(e);
  }
};

}  // namespace mirvane::desktop
