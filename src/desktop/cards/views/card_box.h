// The rounded box of a card: a 1 px border and a fill, both of which may
// be translucent, with round corners. It looks like a style sheet rule of
// "border:1px solid; border-radius; background" on a frame, and insets
// its contents by the border the same way, but paints itself through a
// CardBoxPainter. A long transcript repaints many boxes per frame; the
// rule's rounded fill of a whole card is split by the paint engine across
// threads, a frame paying for waking them each time.
//
// UI thread only.
#pragma once

#include "desktop/cards/views/card_box_painter.h"

#include <QColor>
#include <QFrame>

namespace mirvane::desktop {

class CardBox : public QFrame {
  Q_OBJECT

 public:
  explicit CardBox(QWidget* parent = nullptr);

  // The border's and the fill's colours and the corners' radius in
  // logical pixels (at most half the box's shorter side is used).
  void set_look(const QColor& border, const QColor& background, int radius);
  QColor border_color() const { return painter_.border_color(); }
  QColor background_color() const { return painter_.background_color(); }
  int radius() const { return painter_.radius(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Keeps a box it draws whole while the box is shown.
  CardBoxPainter painter_;
};

}  // namespace mirvane::desktop
