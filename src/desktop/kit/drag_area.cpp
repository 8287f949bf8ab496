/*
 * Lets a widget act as a handle for its window: a left press starts a move, a double click toggles
 * maximizing. `grab_` is set only when the system declines the move, and mouseMoveEvent() acts
 * only while it is set.
 */
#include "desktop/kit/drag_area.h"

#include <QMouseEvent>
#include <QWindow>

namespace mirvane::desktop {

void toggle_maximized(QWidget* window) {
  if (window->isMaximized()) window->showNormal();
  else window->showMaximized();
}

DragArea::DragArea(QWidget* parent) : QWidget(parent) {}

void DragArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  QWindow* handle = window()->windowHandle();
  // Moved by hand where the window system does not take the move.
  if (!handle || !handle->startSystemMove())
    grab_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
  event->accept();
}

void DragArea::mouseMoveEvent(QMouseEvent* event) {
  // A press at (130, 110) on a frame at (100, 100) stores (30, 10); moving to (200, 150) puts the
  // frame at (170, 140).
  if (grab_ && (event->buttons() & Qt::LeftButton)) window()->move(event->globalPosition().toPoint() - *grab_);
}

void DragArea::mouseReleaseEvent(QMouseEvent*) { grab_.reset(); }

void DragArea::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The press before this event may have set the offset; left in place, the next motion would drag
  // the window just toggled.
  grab_.reset();
  toggle_maximized(window());
}

}  // namespace mirvane::desktop
