#include "desktop/projects/usage_bars.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

std::vector<BarQuad> paint(const std::vector<UsageBar>& bars, double max, BarBounds b) {
  std::vector<BarQuad> out;
  usage_bars_paint(bars, max, 0xFF111111, 0xFF222222, b, [&](const BarQuad& q) { out.push_back(q); });
  return out;
}

TEST(UsageBars, GapsAndWidths) {
  EXPECT_EQ(usage_bar_gap(16), 10.0f);
  EXPECT_EQ(usage_bar_gap(17), 4.0f);
  EXPECT_EQ(usage_bar_gap(40), 4.0f);
  EXPECT_EQ(usage_bar_gap(41), 1.5f);

  // 2 bars in 100 px: 34 px wide, centred in 50 px slots, top corners 4.
  const UsageBar one{{0xFFAA0000, 10}};
  auto q = paint({one, one}, 10, {0, 0, 100, 106});
  ASSERT_EQ(q.size(), 5u);
  EXPECT_FLOAT_EQ(q[3].width, 34);
  EXPECT_FLOAT_EQ(q[3].x, 8);
  EXPECT_FLOAT_EQ(q[4].x, 58);
  EXPECT_FLOAT_EQ(q[3].radius[0], 4);
  EXPECT_FLOAT_EQ(q[3].radius[3], 1.5f);
  // The whole plot: top 4, height 100.
  EXPECT_FLOAT_EQ(q[3].y, 4);
  EXPECT_FLOAT_EQ(q[3].height, 100);

  // 200 bars in 300 px: each 2.5 px wide, overlapping.
  auto many = paint(std::vector<UsageBar>(200, one), 10, {0, 0, 300, 106});
  ASSERT_EQ(many.size(), 203u);
  EXPECT_FLOAT_EQ(many[3].width, 2.5f);
  EXPECT_FLOAT_EQ(many[3].x, (1.5f - 2.5f) / 2);
}

TEST(UsageBars, GridPlaceholdersAndStacks) {
  const BarBounds b{10, 20, 200, 106};  // top 24, height 100, baseline 124
  auto grid = paint({}, 10, b);
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_FLOAT_EQ(grid[0].y, 24);
  EXPECT_FLOAT_EQ(grid[1].y, 74);
  EXPECT_FLOAT_EQ(grid[2].y, 124);
  EXPECT_FLOAT_EQ(grid[2].width, 200);
  EXPECT_EQ(paint({UsageBar{{1, 5}}}, 0, b).size(), 3u);

  auto q = paint({UsageBar{}, UsageBar{{1, 0.001}, {2, 5}, {3, 100}}}, 10, b);
  ASSERT_EQ(q.size(), 7u);
  // The empty bucket: 3 px on the baseline.
  EXPECT_FLOAT_EQ(q[3].y, 121);
  EXPECT_FLOAT_EQ(q[3].height, 3);
  EXPECT_EQ(q[3].colour, 0xFF222222u);
  // A tiny first segment is 3 px; the next starts 1.5 px above it.
  EXPECT_FLOAT_EQ(q[4].y, 121);
  EXPECT_FLOAT_EQ(q[4].height, 3);
  EXPECT_FLOAT_EQ(q[4].radius[0], 1);
  EXPECT_FLOAT_EQ(q[5].y, 119.5f - 50);
  EXPECT_FLOAT_EQ(q[5].height, 50);
  EXPECT_FLOAT_EQ(q[5].radius[3], 1);
  // The last one is clipped at the top and rounded there.
  EXPECT_FLOAT_EQ(q[6].y, 24);
  EXPECT_FLOAT_EQ(q[6].height, 69.5f - 1.5f - 24);
  EXPECT_FLOAT_EQ(q[6].radius[0], std::min(0.25f * 34, 4.0f));

  // Stacking stops once the plot is full.
  auto full = paint({UsageBar{{1, 100}, {2, 1}, {3, 1}}}, 10, b);
  EXPECT_EQ(full.size(), 4u);
}

}  // namespace
}  // namespace mirvane::desktop
