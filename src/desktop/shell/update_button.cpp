/*
 * Paints a looping pulse whose phase comes from a clock, not from counting ticks. Showing the
 * button starts both the clock and the repaint timer, and hiding it stops the timer. Each paint
 * turns the elapsed time into a progress value, asks update_pulse_at for that frame and draws it,
 * so a late tick skips ahead instead of slowing the loop.
 */
#include "desktop/shell/update_button.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/avatar_motion.h"
#include "desktop/shell/frame_colors.h"
#include "desktop/style/window_style.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirvane::desktop {

UpdatePulse update_pulse_at(double t, double s) {
  UpdatePulse p;
  // The ring starts at the disc's size.
  const PulseRing ring = pulse_ring_frame(5 + s, t);
  p.ring_diameter = ring.size;
  p.ring_opacity = ring.opacity;
  // Half a sine wave: 0 at t = 0, 1.4 at t = 0.225 and back to 0 at t = 0.45, so the icon comes to
  // rest without a jump.
  p.icon_dip = t < 0.45 ? std::sin(t / 0.45 * std::numbers::pi) * 1.4 : 0;
  return p;
}

UpdateButton::UpdateButton(SvgRenderCache& icons, QWidget* parent) : QAbstractButton(parent), icons_(icons) {
  setObjectName("install-update");
  setCursor(Qt::PointingHandCursor);
  setFixedSize(28, 28);
  timer_.setInterval(33);
  connect(&timer_, &QTimer::timeout, this, [this] { update(); });
}

void UpdateButton::set_version(const std::string& version) {
  const QString text =
      QString::fromStdString(core::i18n_translate_fmt("Update to v{version}", {{"version", version}}));
  setToolTip(text);
  setAccessibleName(text);
}

void UpdateButton::set_radius(int radius) {
  if (radius == radius_) return;
  radius_ = radius;
  update();
}

double UpdateButton::icon_size() const {
  const BuiltTheme* theme = theme_of(this);
  return 8.0 / 7.0 * (theme ? theme->font_size : 16);
}

void UpdateButton::showEvent(QShowEvent* event) {
  QAbstractButton::showEvent(event);
  // Restarting the clock makes each showing begin at the start of the loop.
  elapsed_.start();
  timer_.start();
}

void UpdateButton::hideEvent(QHideEvent* event) {
  QAbstractButton::hideEvent(event);
  timer_.stop();
}

void UpdateButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (underMouse()) {
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(box, frame_color(this, ThemeSlot::Tint7, QPalette::Midlight));
  }
  const double s = icon_size();
  // The clock is invalid until the first show, and then t stays 0. The remainder keeps t below 1:
  // 2750 ms gives 550 / 2200 = 0.25.
  const double t = elapsed_.isValid() ? static_cast<double>(elapsed_.elapsed() % kUpdatePulseMs) / kUpdatePulseMs : 0;
  const UpdatePulse pulse = update_pulse_at(t, s);
  const QPointF centre = QRectF(rect()).center();
  QColor ring = frame_color(this, ThemeSlot::Text, QPalette::WindowText);
  ring.setAlphaF(static_cast<float>(pulse.ring_opacity));
  p.setPen(Qt::NoPen);
  p.setBrush(ring);
  p.drawEllipse(centre, pulse.ring_diameter / 2, pulse.ring_diameter / 2);
  p.setBrush(frame_color(this, ThemeSlot::Text, QPalette::WindowText));
  // Drawn after the ring, so only the part of the ring that has grown past the disc shows. With a
  // text size of 14, s is 16, the disc 21 across and the icon 12 px.
  p.drawEllipse(centre, (5 + s) / 2, (5 + s) / 2);
  const int px = std::max(1, static_cast<int>(std::lround(0.72 * s)));
  const QPixmap icon = kit_icon_pixmap(icons_, "download",
                                       frame_color(this, ThemeSlot::WindowBackground, QPalette::Window), px,
                                       devicePixelRatioF());
  p.drawPixmap(QPointF(centre.x() - px / 2.0, centre.y() - px / 2.0 + pulse.icon_dip), icon);
}

}  // namespace mirvane::desktop
