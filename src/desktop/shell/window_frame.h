// The frame of a frameless main window, drawn by the program: the window
// buttons (close, minimize, maximize as 12 px circles in fixed colours,
// the theme's border colour while the window is inactive, none in full
// screen), drag areas that move the window (a double click toggles
// maximise) and the 6 px edges that resize it.
#pragma once

#include "desktop/kit/drag_area.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace mirvane::desktop {

inline constexpr int kResizeMargin = 6;

// The window edges a press at `pos` grabs in a window of `size`: within
// `margin` of an edge, two at a corner; none inside.
Qt::Edges frame_edges_at(QPoint pos, QSize size, int margin = kResizeMargin);

// The pointer's shape over `edges` of the frame: a double arrow along the
// edge, diagonal at a corner; none off the edges.
std::optional<Qt::CursorShape> frame_cursor(Qt::Edges edges);

// One window button: a circle in its colour while the window is active.
class WindowControlButton : public QAbstractButton {
 public:
  WindowControlButton(const char* id, QColor color, QWidget* parent);
  QSize sizeHint() const override { return {12, 12}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor color_;
  bool hovered_ = false;
};

// The button group at the top left of the window, 86 × 36.
class WindowButtons : public QWidget {
 public:
  explicit WindowButtons(QWidget* parent);

  // Follows the window's state: active, full screen, the controls it offers.
  void update_from_window();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowControlButton* close_ = nullptr;
  WindowControlButton* minimize_ = nullptr;
  WindowControlButton* maximize_ = nullptr;
};

// Resizes `window` from its edges: presses within the margin of an edge of
// a window that is neither maximised nor full screen start the system's
// resize, whichever child is under them. While the pointer rests over such
// an edge it takes the resize shape.
class FrameEdges : public QObject {
 public:
  explicit FrameEdges(QWidget* window);
  ~FrameEdges() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The edges a press at `pos` (window coordinates) would resize.
  Qt::Edges edges_at(QPoint pos) const;
  void show_edges(Qt::Edges edges);

  QPointer<QWidget> window_;
  // The edges whose shape the pointer shows now.
  Qt::Edges shown_;
};

}  // namespace mirvane::desktop
