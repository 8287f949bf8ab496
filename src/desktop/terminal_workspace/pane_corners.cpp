/*
 * Masks a widget to a region whose lower corners are rounded, once when asked and again on each
 * resize, through an event filter that the widget owns.
 */
#include "desktop/terminal_workspace/pane_corners.h"

#include <QEvent>
#include <QPainterPath>
#include <QWidget>

namespace mirvane::desktop {

namespace {

constexpr const char* kRounded = "mirvaneRoundedBottom";

class BottomCorners : public QObject {
 public:
  BottomCorners(QWidget* body, int radius) : QObject(body), radius_(radius) {}

  // The widget already has its new size when Resize arrives. Returning false lets it handle the
  // event as well.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      auto* body = static_cast<QWidget*>(watched);
      body->setMask(bottom_rounded_region(body->size(), radius_));
    }
    return false;
  }

 private:
  int radius_;
};

}  // namespace

// The rounded rectangle starts `radius` above the widget: for 100x50 and radius 8 it spans y -8 to
// 50, and the intersection cuts off the upper arcs. An empty size gives an empty region.
QRegion bottom_rounded_region(QSize size, int radius) {
  if (size.isEmpty()) return QRegion();
  QPainterPath path;
  // The upper corners go above the top, where nothing is shown.
  path.addRoundedRect(QRectF(0, -radius, size.width(), size.height() + radius), radius, radius);
  return QRegion(path.toFillPolygon().toPolygon()) & QRegion(0, 0, size.width(), size.height());
}

void round_bottom_corners(QWidget* body, int radius) {
  // The property marks a widget that already has its filter, so a later call with another radius
  // is ignored too.
  if (body->property(kRounded).toBool()) return;
  body->setProperty(kRounded, true);
  body->installEventFilter(new BottomCorners(body, radius));
  body->setMask(bottom_rounded_region(body->size(), radius));
}

}  // namespace mirvane::desktop
