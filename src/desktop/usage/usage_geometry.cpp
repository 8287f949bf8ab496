/*
 * Turns boxes, fractions and bar values into points and rounded rectangles for the usage panel's
 * charts. The functions keep no state and do not depend on each other's call order, except that
 * the quota ring builds its track and arc through the arc function. y grows downwards, so bars are
 * stacked by subtracting from a base line. Minimum sizes keep tiny values visible, at the price of
 * exact proportion.
 */
#include "desktop/usage/usage_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirvane::desktop {

namespace {

constexpr float kPiF = std::numbers::pi_v<float>;

// With y growing downwards, a rising angle runs clockwise; -pi/2 is 12 o'clock.
UsagePoint ring_point(UsagePoint c, double r, double angle) {
  return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// NaN would pass through std::clamp unchanged, so callers test for it first.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

std::vector<UsagePoint> usage_arc_points(UsagePoint centre, float radius, unsigned segments, float sweep) {
  std::vector<UsagePoint> out;
  // Written as a negated comparison so that a NaN sweep also returns here. Zero segments would
  // divide by zero below.
  if (!(sweep > 0.001f) || segments == 0) return out;
  out.reserve(segments + 1);
  for (unsigned i = 0; i <= segments; ++i) {
    float angle = (static_cast<float>(i) / static_cast<float>(segments)) * sweep - kPiF / 2;
    out.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
  }
  return out;
}

UsageRingShape usage_quota_ring(UsageBox b, double filled, bool show_marker, double marker) {
  UsageRingShape s;
  s.centre = {b.x + b.w / 2, b.y + b.h / 2};
  double side = std::isnan(b.h) ? b.w : std::min(b.w, b.h);
  // The radius runs to the middle of the stroke, so half a stroke of margin remains outside it: a
  // box of 60 gives 25.8.
  s.radius = std::max(side / 2 - kRingStroke, 4.0);
  const float two_pi = 2 * kPiF;
  s.track = usage_arc_points(s.centre, static_cast<float>(s.radius), kRingSegments, two_pi);
  if (!std::isnan(filled)) {
    double f = clamp01(filled);
    // Below this the arc, its caps and the segment count all stay empty, so no lone cap dots
    // appear.
    if (f > 0.005) {
      float sweep = static_cast<float>(f) * two_pi;
      // Segments scale with the sweep to match the track's smoothness: a quarter ring takes 14 of
      // 56, while 0.1 needs 6 and is raised to 8.
      s.arc_segments = std::max(static_cast<unsigned>(std::ceil(sweep / two_pi * kRingSegments)), 8u);
      s.arc = usage_arc_points(s.centre, static_cast<float>(s.radius), s.arc_segments, sweep);
      s.caps = {ring_point(s.centre, s.radius, -std::numbers::pi / 2),
                ring_point(s.centre, s.radius, -std::numbers::pi / 2 + sweep)};
    }
  }
  if (show_marker) {
    double m = std::isnan(marker) ? 0.0 : clamp01(marker);
    s.marker = ring_point(s.centre, s.radius, m * 2 * std::numbers::pi - std::numbers::pi / 2);
  }
  return s;
}

UsageChartShape usage_activity_chart(UsageBox b, const std::vector<UsageBar>& bars, double maximum) {
  UsageChartShape s;
  const double top = b.y + 4;
  const double height = std::max(b.h - 6, 1.0);
  const double width = std::max(b.w, 1.0);
  const double base = top + height;
  s.grid = {top, top + height / 2, base};
  s.plot_left = b.x;
  s.plot_width = width;
  // The grid and plot extent are already set, so a chart without data still has its lines. A NaN
  // maximum ends here too.
  if (bars.empty() || !(maximum > 0)) return s;
  const size_t n = bars.size();
  const double gap = n < 17 ? 10 : n <= 40 ? 4 : 1.5;
  const double slot = width / static_cast<double>(n);
  // Seven bars in a width of 280 have slots of 40, so each is 30 wide and centred in its slot.
  const double bw = std::clamp(slot - gap, 2.5, 34.0);
  const double r = std::min(bw / 4, 4.0);
  s.bars.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = b.x + slot * static_cast<double>(i) + (slot - bw) / 2;
    if (bars[i].empty()) {
      s.stubs.push_back({{x, base - 3, bw, 3}, 1.5, 1.5, 1.5, 1.5, 0});
      continue;
    }
    auto& out = s.bars[i];
    double start = base;
    for (size_t k = 0; k < bars[i].size(); ++k) {
      if (k > 0) {
        start = out.back().box.y - 1.5;
        // No room is left, so the remaining segments are dropped and a bar may hold fewer rects
        // than values. The first segment is placed before this test can apply, which is why
        // front() and back() below are valid.
        if (start <= top) break;
      }
      double h = std::max(bars[i][k] / maximum * height, 3.0);
      double seg_top = std::max(start - h, top);
      // Drawn upwards from `start`, at least 2 high, so a segment squeezed against the top can
      // reach slightly above it.
      double drawn = std::max(start - seg_top, 2.0);
      out.push_back({{x, start - drawn, bw, drawn}, 1, 1, 1, 1, k});
    }
    if (out.size() == 1) {
      out[0].top_left = out[0].top_right = r;
      out[0].bottom_left = out[0].bottom_right = 1.5;
    } else {
      out.front().bottom_left = out.front().bottom_right = 1.5;
      out.back().top_left = out.back().top_right = r;
    }
  }
  return s;
}

std::vector<UsageRoundRect> usage_mix_bar(UsageBox b, const std::vector<float>& shares) {
  std::vector<UsageRoundRect> out;
  if (shares.empty()) {
    out.push_back({b, 3, 3, 3, 3, 0});
    return out;
  }
  const size_t n = shares.size();
  const double avail = std::max(b.w - static_cast<double>(n - 1) * 2, 0.0);
  double start = b.x;
  for (size_t i = 0; i < n; ++i) {
    const bool first = i == 0, last = i + 1 == n;
    double w;
    if (first && last) w = b.w;
    else if (last) w = (b.x + b.w) - start;
    else w = static_cast<double>(shares[i]) * avail;
    w = std::max(w, 3.0);
    double left = first ? 3 : 0, right = last ? 3 : 0;
    // Corner radii go clockwise from the top left, hence left, right, right, left.
    out.push_back({{start, b.y, w, b.h}, left, right, right, left, i});
    start += w + 2;
  }
  return out;
}

std::vector<UsageRoundRect> usage_breakdown_bar(UsageBox b, double fraction) {
  double f = std::isnan(fraction) ? 0.03 : std::clamp(fraction, 0.03, 1.0);
  double w = std::max(b.w * f, 4.0);
  return {{b, 2.5, 2.5, 2.5, 2.5, 0}, {{b.x, b.y, w, b.h}, 2.5, 2.5, 2.5, 2.5, 1}};
}

double usage_chart_maximum(double m, bool cost) {
  // Zero, negative, NaN and infinite maxima have no usable logarithm, so they get the default
  // scale.
  if (!(m > 0) || std::isinf(m)) return cost ? 10 : 1000;
  double p = std::pow(10.0, std::floor(std::log10(m)));
  double q = m / p;
  // Stands when no step reaches q: 95 gives p = 10 and q = 9.5, so the top is 100. For 23, q is
  // 2.3 and step 3 gives 30.
  double out = 10 * p;
  for (double step : {1.0, 2.0, 3.0, 5.0, 6.0, 8.0})
    if (step >= q) {
      out = step * p;
      break;
    }
  // At the ends of the number range the power of ten underflows to 0 or the
  // step overflows, and rounding can leave a step an ulp short: the data's
  // own maximum then tops the chart.
  return std::isfinite(out) && out >= m ? out : m;
}

}  // namespace mirvane::desktop
