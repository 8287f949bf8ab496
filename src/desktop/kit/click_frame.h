// A frame that reports a left click released inside it (its own buttons
// keep their clicks), with the pointing-hand cursor while it has a handler.
#pragma once

#include <QFrame>
#include <QMouseEvent>

#include <functional>
#include <utility>

namespace mirvane::desktop {

class ClickFrame : public QFrame {
 public:
  ClickFrame(std::function<void()> on_click, QWidget* parent) : QFrame(parent), on_click_(std::move(on_click)) {
    if (on_click_) setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QFrame::mouseReleaseEvent(event);
    if (on_click_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      // The handler may rebuild what holds this frame.
      auto click = on_click_;
      click();
    }
  }

 private:
  std::function<void()> on_click_;
};

}  // namespace mirvane::desktop
