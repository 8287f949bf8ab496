// A scroll bar painted flat: its groove and its handle in solid colours of
// the palette, its two step arrows from the style's arrow glyphs. The
// style keeps its geometry (where the handle and the arrows are, what a
// click hits); only the painting is this class's. The style's own scroll
// bar fills its gradients and draws its lines in parallel segments, which
// wakes threads on every repaint of a bar as tall as a transcript. The
// painted bar is kept as a picture and drawn again as it is while its
// size, colours, handle and state stay the same, so a window repainted
// whole (another widget changed) pays one copy for it.
//
// UI thread only.
#pragma once

#include "desktop/kit/kept_looks.h"

#include <QScrollBar>

class QPainter;
class QStyleOptionSlider;

namespace mirvane::desktop {

class FlatScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  explicit FlatScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  // Where the handle is painted, in the bar's coordinates.
  QRect handle_rect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the painted picture shows.
  struct Look {
    QSize size;
    qreal dpr = 0;
    QRgb groove = 0;
    QRgb ink = 0;
    Qt::Orientation orientation = Qt::Vertical;
    bool empty = true;
    int state = 0;
    QRect slider;
    // The handle's shade: resting, pointed at, dragged.
    int strength = 0;
    bool operator==(const Look&) const = default;
  };
  void paint_bar(QPainter& p, const QStyleOptionSlider& opt, const Look& look);

  // The last two looks drawn: a bar that goes back and forth between two
  // lengths (a list filtered and shown whole again) draws neither again.
  KeptLooks<Look> looks_{2};
};

}  // namespace mirvane::desktop
