// The shapes of the usage panel's small charts, worked out without a
// painter: the quota ring, the activity chart's stacked bars, the token-mix
// bar and a breakdown row's bar. The widgets paint exactly these shapes.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace mirvane::desktop {

struct UsagePoint {
  double x = 0, y = 0;
  bool operator==(const UsagePoint&) const = default;
};

struct UsageBox {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const UsageBox&) const = default;
};

// A filled rectangle with its own radius per corner.
struct UsageRoundRect {
  UsageBox box;
  double top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  // Index of the fill among the caller's colours (segment, or track).
  size_t color = 0;
  bool operator==(const UsageRoundRect&) const = default;
};

// The points of an arc from 12 o'clock clockwise over `sweep` radians, as a
// polyline of `segments` pieces (segments + 1 points); none when the sweep
// is 0.001 rad or less.
std::vector<UsagePoint> usage_arc_points(UsagePoint centre, float radius, unsigned segments, float sweep);

inline constexpr double kRingStroke = 4.2;
inline constexpr unsigned kRingSegments = 56;

struct UsageRingShape {
  UsagePoint centre;
  double radius = 0;
  std::vector<UsagePoint> track;
  // Empty when the filled fraction draws no arc.
  std::vector<UsagePoint> arc;
  unsigned arc_segments = 0;
  // Cap discs (kRingStroke across) at both ends of the arc.
  std::vector<UsagePoint> caps;
  // The 4.8 px dot, when asked for.
  std::optional<UsagePoint> marker;
};
UsageRingShape usage_quota_ring(UsageBox bounds, double filled, bool show_marker, double marker);

// One stacked bar: its segments' values from the bottom up.
using UsageBar = std::vector<double>;

struct UsageChartShape {
  // Top, middle and bottom grid lines: their y.
  std::vector<double> grid;
  double plot_left = 0, plot_width = 0;
  // Segment rects: `color` is the segment index in its bar.
  std::vector<std::vector<UsageRoundRect>> bars;
  // Stubs of bars without segments, one per such bar.
  std::vector<UsageRoundRect> stubs;
};
UsageChartShape usage_activity_chart(UsageBox bounds, const std::vector<UsageBar>& bars, double maximum);

// The token-mix bar: `color` is the share's index; with no shares, one
// track rect whose `color` is the share count (0).
std::vector<UsageRoundRect> usage_mix_bar(UsageBox bounds, const std::vector<float>& shares);

// A breakdown row's bar: the track (color 0) and the fill (color 1) of
// width box × fraction, at least 4 px.
std::vector<UsageRoundRect> usage_breakdown_bar(UsageBox bounds, double fraction);

// The chart's top value: 10 (cost) or 1000 (tokens) without data, else the
// maximum raised to the next of 1, 2, 3, 5, 6, 8, 10 times its power of ten.
double usage_chart_maximum(double data_maximum, bool cost);

}  // namespace mirvane::desktop
