// A scroll bar painted flat: its groove and its handle in solid colours of
// the palette, its two step arrows from the style's arrow glyphs. The
// style keeps its geometry (where the handle and the arrows are, what a
// click hits); only the painting is this class's. The style's own scroll
// bar fills its gradients and draws its lines in parallel segments, which
// wakes threads on every repaint of a bar as tall as a transcript.
//
// UI thread only.
#pragma once

#include <QScrollBar>

namespace mirvane::desktop {

class FlatScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  explicit FlatScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  // Where the handle is painted, in the bar's coordinates.
  QRect handle_rect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace mirvane::desktop
