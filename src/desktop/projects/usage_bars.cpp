/*
 * Computes a bar chart and emits it in paint order: the grid first, then the buckets from left to
 * right, each stack from the bottom up.
 */
#include "desktop/projects/usage_bars.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

BarQuad quad(float x, float y, float w, float h, float top_r, float bottom_r, uint32_t colour) {
  BarQuad q;
  q.x = x;
  q.y = y;
  q.width = w;
  q.height = h;
  q.radius[0] = q.radius[1] = top_r;
  q.radius[2] = q.radius[3] = bottom_r;
  q.colour = colour;
  return q;
}

}  // namespace

float usage_bar_gap(size_t n) { return n <= 16 ? 10.0f : n <= 40 ? 4.0f : 1.5f; }

void usage_bars_paint(const std::vector<UsageBar>& bars, double max, uint32_t grid_colour, uint32_t empty_colour,
                      BarBounds b, const BarQuadSink& emit) {
  const float top = b.y + 4;
  const float h = std::max(b.height - 6, 1.0f);
  const float w = std::max(b.width, 1.0f);
  const float baseline = top + h;
  for (float at : {top, top + 0.5f * h, baseline}) emit(quad(b.x, at, w, 1, 0, 0, grid_colour));
  // Past this point max is a divisor; the grid is already out.
  if (bars.empty() || max <= 0) return;

  const size_t n = bars.size();
  const float slot = w / static_cast<float>(n);
  // 20 bars in 200 px: slot 10 less gap 4 is 6. 100 bars: slot 2 less 1.5 is raised to 2.5, so
  // neighbours overlap by 0.5.
  const float bw = std::min(std::max(slot - usage_bar_gap(n), 2.5f), 34.0f);
  const float r = std::min(0.25f * bw, 4.0f);
  for (size_t k = 0; k < n; ++k) {
    const float x = b.x + static_cast<float>(k) * slot + (slot - bw) / 2;
    const UsageBar& bar = bars[k];
    if (bar.empty()) {
      emit(quad(x, baseline - 3, bw, 3, 1.5f, 1.5f, empty_colour));
      continue;
    }
    float start = baseline;
    for (size_t i = 0; i < bar.size(); ++i) {
      if (i > 0) start -= 1.5f;
      if (start <= top) break;
      // The 3 px minimum keeps tiny values visible, so a stack can stand taller than its values'
      // share of max.
      const float height = std::max(static_cast<float>(bar[i].value / max) * h, 3.0f);
      const float upper = std::max(start - height, top);
      // With under 2 px left below the top, the quad reaches below start instead of above the
      // plot.
      const float painted = std::max(start - upper, 2.0f);
      const bool last = i + 1 == bar.size();
      emit(quad(x, upper, bw, painted, last ? r : 1.0f, i == 0 ? 1.5f : 1.0f, bar[i].colour));
      start = upper;
    }
  }
}

}  // namespace mirvane::desktop
