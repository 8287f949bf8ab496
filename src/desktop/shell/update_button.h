// The sidebar's button that offers a newer release: a disc with the
// download icon, a ring pulsing out of it and the icon dipping, on one
// 2.2 s loop that runs only while the button is shown.
#pragma once

#include "desktop/kit/svg_image.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTimer>

#include <string>

namespace mirvane::desktop {

// One frame of the loop at progress t (0 <= t < 1) for the icon size s:
// the ring grows by 6 px and fades out over the first 65 %, the icon dips
// by up to 1.4 px over the first 45 %.
struct UpdatePulse {
  double ring_diameter = 0;
  double ring_opacity = 0;
  double icon_dip = 0;
};
UpdatePulse update_pulse_at(double t, double s);

inline constexpr int kUpdatePulseMs = 2200;

class UpdateButton : public QAbstractButton {
  Q_OBJECT

 public:
  UpdateButton(SvgRenderCache& icons, QWidget* parent);
  // Shows "Update to v{version}" as the tooltip.
  void set_version(const std::string& version);
  void set_radius(int radius);
  bool animating() const { return timer_.isActive(); }
  QSize sizeHint() const override { return {28, 28}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The icon size: 8/7 of the theme's base text size.
  double icon_size() const;

  SvgRenderCache& icons_;
  QTimer timer_;
  QElapsedTimer elapsed_;
  int radius_ = 28;
};

}  // namespace mirvane::desktop
