/*
 * Rotates a pixmap with a timer that advances an angle and asks for a repaint; the show and hide
 * events start and stop that timer.
 */
#include "desktop/conversation/live_spinner.h"

#include <QPainter>

namespace mirvane::desktop {

LiveSpinner::LiveSpinner(QPixmap picture, int px, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
  setFixedSize(px, px);
  setObjectName("live-spinner");
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Twelve steps of 30 degrees make a full turn in 960 ms.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void LiveSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Moves the origin to the centre and back, so the picture turns about its middle and not its
  // corner.
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(angle_);
  p.translate(-width() / 2.0, -height() / 2.0);
  p.drawPixmap(rect(), picture_);
}

void LiveSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void LiveSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

}  // namespace mirvane::desktop
