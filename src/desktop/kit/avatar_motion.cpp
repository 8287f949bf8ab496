/*
 * Computes avatar colours, poses and loop progress from the arguments alone, with no state kept
 * between frames.
 */
#include "desktop/kit/avatar_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace mirvane::desktop {

QColor avatar_disc_color(std::string_view seed, bool dark) {
  uint32_t h = 0;
  // Unsigned bytes keep non-ASCII seeds from adding negative values. "ab" gives 97 * 31 + 98 =
  // 3105, so hue 225 of 360.
  for (unsigned char b : seed) h = h * 31u + b;
  const double hue = static_cast<double>(h % 360u) / 360.0;
  return QColor::fromHslF(static_cast<float>(hue), 0.55f, dark ? 0.32f : 0.86f, 1.0f);
}

WaddlePose mascot_waddle_pose(double t) {
  const double a = 2 * std::numbers::pi * t;
  const double s = std::sin(a);
  // std::round rounds halves away from zero.
  const int d = static_cast<int>(std::clamp(std::round(12 * s), -128.0, 127.0));
  // Nearest of -12, -8, ..., 12; a tie (d = 4k + 2) goes to the lower one.
  int tilt = std::clamp(d, -12, 12);
  // floor, unlike integer division, also rounds negatives down: -6 gives -8 with rest 2 and stays
  // at -8, while 7 gives 4 with rest 3 and moves to 8.
  const int below = static_cast<int>(std::floor(tilt / 4.0)) * 4;
  const int rest = tilt - below;
  tilt = rest <= 2 ? below : below + 4;
  WaddlePose pose;
  pose.tilt = static_cast<int8_t>(tilt);
  pose.lift = std::pow(std::abs(s), 0.85) * 4.5;
  pose.shift = std::cos(a) * 1.4;
  return pose;
}

PulseRing pulse_ring_frame(double base_size, double t) {
  const double u = 1 - std::min(t / 0.65, 1.0);
  const double e = 1 - u * u;
  return PulseRing{base_size + 6 * e, (1 - e) * 0.3};
}

double avatar_loop_progress(int64_t elapsed_ms) {
  // The second modulo brings negative times into range: -100 becomes 1100.
  const int64_t in_loop = ((elapsed_ms % kAvatarLoopMs) + kAvatarLoopMs) % kAvatarLoopMs;
  return static_cast<double>(in_loop) / static_cast<double>(kAvatarLoopMs);
}

}  // namespace mirvane::desktop
