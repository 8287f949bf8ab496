// The stacked activity bars of the usage panel as filled rectangles: three
// grid lines, then per bucket a 3 px placeholder or its segments stacked
// from the baseline with 1.5 px gaps, clipped at the plot's top. The
// painter only computes rectangles and hands each to `emit`.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mirvane::desktop {

struct UsageBarSegment {
  uint32_t colour = 0;  // 0xAARRGGBB
  double value = 0;
};
using UsageBar = std::vector<UsageBarSegment>;

struct BarQuad {
  float x = 0, y = 0, width = 0, height = 0;
  // Top-left, top-right, bottom-right, bottom-left.
  float radius[4] = {0, 0, 0, 0};
  uint32_t colour = 0;
};

struct BarBounds {
  float x = 0, y = 0, width = 0, height = 0;
};

using BarQuadSink = std::function<void(const BarQuad&)>;

// The gap between bars for `n` bars: 10, 4 from 17 on, 1.5 from 41 on.
float usage_bar_gap(size_t n);

void usage_bars_paint(const std::vector<UsageBar>& bars, double max, uint32_t grid_colour, uint32_t empty_colour,
                      BarBounds bounds, const BarQuadSink& emit);

}  // namespace mirvane::desktop
