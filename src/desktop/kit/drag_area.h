// A strip of a frameless window's title area: a press moves the window
// (the window system's move, else by hand), a double click maximises it or
// puts it back.
#pragma once

#include <QWidget>

#include <optional>

namespace mirvane::desktop {

// Moves its window while pressed and dragged; a double click maximises or
// restores it.
class DragArea : public QWidget {
 public:
  explicit DragArea(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Set while the window is moved by hand (the system refused the move).
  std::optional<QPoint> grab_;
};

void toggle_maximized(QWidget* window);

}  // namespace mirvane::desktop
