// The avatar's colours and animation steps: plain functions of the loop
// progress t (0 to 1) of the avatars' shared 1.2 s clock.
#pragma once

#include <QColor>

#include <cstdint>
#include <string_view>

namespace mirvane::desktop {

// The disc colour of a text avatar: a hue from the seed's bytes
// (h = h * 31 + b, wrapping, mod 360), saturation 0.55, lightness 0.32 when
// dark and 0.86 when light.
QColor avatar_disc_color(std::string_view seed, bool dark);

struct WaddlePose {
  int8_t tilt = 0;     // degrees, one of -12, -8, ..., 12
  double lift = 0;     // px upwards
  double shift = 0;    // px sideways
};
// The waddle at t: tilt from 12 sin(2 pi t) snapped to steps of 4 (the
// lower step on a tie), lift |sin|^0.85 x 4.5 px, sway cos x 1.4 px.
WaddlePose mascot_waddle_pose(double t);

struct PulseRing {
  double size = 0;     // px, base size + up to 6
  double opacity = 0;  // factor on the colour's own alpha
};
// Grows with e = 1 - (1 - min(t / 0.65, 1))^2 to base + 6 e while fading
// from 0.3 to 0.
PulseRing pulse_ring_frame(double base_size, double t);

// Loop progress of the avatars' clock after `elapsed_ms`.
double avatar_loop_progress(int64_t elapsed_ms);
inline constexpr int64_t kAvatarLoopMs = 1200;

}  // namespace mirvane::desktop
