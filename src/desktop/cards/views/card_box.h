// The rounded box of a card: a 1 px border and a fill, both of which may
// be translucent, with round corners. It looks like a style sheet rule of
// "border:1px solid; border-radius; background" on a frame, and insets
// its contents by the border the same way, but paints itself: that rule
// draws a small box once per look (shared by all boxes through Qt's
// picture cache), painted cut in nine (kit/nine_patch.h). A long
// transcript repaints many boxes per frame; the rule's rounded fill of a
// whole card is split by the paint engine across threads, a frame paying
// for waking them each time.
//
// UI thread only.
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>

namespace mirvane::desktop {

class CardBox : public QFrame {
  Q_OBJECT

 public:
  explicit CardBox(QWidget* parent = nullptr);

  // The border's and the fill's colours and the corners' radius in
  // logical pixels (at most half the box's shorter side is used).
  void set_look(const QColor& border, const QColor& background, int radius);
  QColor border_color() const { return border_; }
  QColor background_color() const { return background_; }
  int radius() const { return radius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor border_;
  QColor background_;
  int radius_ = 0;
  // The whole box as the rule draws it, where it is not stretched from
  // the shared corners (a fractional scale, a tiny box); while shown.
  QImage whole_;
};

}  // namespace mirvane::desktop
