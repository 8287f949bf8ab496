/*
 * Scrolls a row of tabs sideways without visible scroll bars and keeps a chosen tab in view:
 * keep_in_view remembers it, and show_kept scrolls to it at once, again from the event loop, and
 * after each resize.
 */
#include "desktop/kit/tab_scroll_area.h"

#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>

namespace mirvane::desktop {

TabScrollArea::TabScrollArea(QWidget* parent, int height, bool fixed_height)
    : QScrollArea(parent), height_(height), fixed_height_(fixed_height) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  // With the content's width as size hint, Maximum lets the area shrink but not grow wider than
  // its tabs.
  setSizePolicy(QSizePolicy::Maximum, fixed_height ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  viewport()->setAutoFillBackground(false);
}

QSize TabScrollArea::sizeHint() const { return widget() ? widget()->sizeHint() : QSize(0, height_); }

QSize TabScrollArea::minimumSizeHint() const {
  if (!fixed_height_) return {0, 0};
  return {0, widget() ? widget()->sizeHint().height() : height_};
}

void TabScrollArea::keep_in_view(QWidget* tab) {
  kept_ = tab;
  show_kept();
  QPointer<TabScrollArea> self(this);
  // The second try runs once control is back in the event loop, when size changes made after this
  // call can count.
  QTimer::singleShot(0, this, [self] {
    if (self) self->show_kept();
  });
}

void TabScrollArea::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  show_kept();
}

void TabScrollArea::wheelEvent(QWheelEvent* e) {
  const QPoint d = e->angleDelta();
  // The stronger axis wins, so a plain vertical wheel scrolls sideways: a notch down of -120 moves
  // the tabs on by 60.
  const int step = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
  e->accept();
}

void TabScrollArea::show_kept() {
  if (!kept_) return;
  // Applies a pending layout first, since ensureWidgetVisible goes by the tab's current geometry.
  if (widget() && widget()->layout()) widget()->layout()->activate();
  ensureWidgetVisible(kept_, 0, 0);
}

}  // namespace mirvane::desktop
