#include "desktop/usage/usage_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace mirvane::desktop {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(UsageArc, PointsRunClockwiseFromTwelve) {
  EXPECT_TRUE(usage_arc_points({0, 0}, 10, 56, 0.001f).empty());
  auto full = usage_arc_points({50, 50}, 10, 56, 2 * std::numbers::pi_v<float>);
  ASSERT_EQ(full.size(), 57u);
  EXPECT_NEAR(full.front().x, 50, 1e-4);
  EXPECT_NEAR(full.front().y, 40, 1e-4);
  EXPECT_NEAR(full.back().x, full.front().x, 1e-4);
  EXPECT_NEAR(full.back().y, full.front().y, 1e-4);
  // A quarter turn later the point is at 3 o'clock (y grows downwards).
  EXPECT_NEAR(full[14].x, 60, 1e-4);
  EXPECT_NEAR(full[14].y, 50, 1e-4);
}

TEST(UsageQuotaRing, FractionsGiveSegmentsCapsAndMarker) {
  struct Case {
    double filled;
    unsigned segments;  // 0: no arc
  };
  const Case cases[] = {{0, 0}, {0.005, 0}, {-1, 0}, {kNaN, 0}, {0.006, 8}, {0.1, 8}, {0.5, 28}, {1.7, 56}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filled);
    auto s = usage_quota_ring({0, 0, 48, 48}, c.filled, false, 0);
    EXPECT_EQ(s.track.size(), 57u);
    EXPECT_EQ(s.arc_segments, c.segments);
    EXPECT_EQ(s.arc.empty(), c.segments == 0);
    EXPECT_EQ(s.caps.size(), c.segments ? 2u : 0u);
    EXPECT_FALSE(s.marker);
  }
  auto half = usage_quota_ring({0, 0, 48, 48}, 0.5, true, 1.5);
  EXPECT_NEAR(half.radius, 19.8, 1e-9);
  // The half arc ends at the bottom; a marker beyond 1 sits at the top.
  EXPECT_NEAR(half.caps[1].x, 24, 1e-4);
  EXPECT_NEAR(half.caps[1].y, 24 + 19.8, 1e-4);
  ASSERT_TRUE(half.marker);
  EXPECT_NEAR(half.marker->y, 24 - 19.8, 1e-9);
  EXPECT_NEAR(usage_quota_ring({0, 0, 16, 30}, 0.5, false, 0).radius, 4, 1e-9);
  EXPECT_NEAR(usage_quota_ring({0, 0, 40, kNaN}, 0.5, false, 0).radius, 15.8, 1e-9);
}

TEST(UsageActivityChart, GapsWidthsAndStacking) {
  struct Case {
    size_t bars;
    double width;
    double bar_width;
  };
  // slot - gap clamped to 2.5 .. 34.
  const Case cases[] = {{7, 700, 34}, {16, 320, 10}, {17, 340, 16}, {40, 400, 6}, {41, 410, 8.5}, {90, 90, 2.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bars);
    std::vector<UsageBar> bars(c.bars, UsageBar{1.0});
    auto s = usage_activity_chart({0, 0, c.width, 106}, bars, 1.0);
    ASSERT_EQ(s.bars.size(), c.bars);
    EXPECT_NEAR(s.bars[0][0].box.w, c.bar_width, 1e-9);
    // Centred in its slot.
    double slot = c.width / static_cast<double>(c.bars);
    EXPECT_NEAR(s.bars[0][0].box.x + c.bar_width / 2, slot / 2, 1e-9);
  }
  // Plot: top 4, height 100, baseline 104.
  auto s = usage_activity_chart({0, 0, 100, 106}, {{50, 0.001, 50}, {}, {200}}, 100);
  EXPECT_EQ(s.grid, (std::vector<double>{4, 54, 104}));
  const auto& a = s.bars[0];
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].box.y, 54);
  EXPECT_EQ(a[0].box.h, 50);
  EXPECT_EQ(a[0].bottom_left, 1.5);
  EXPECT_EQ(a[0].top_left, 1);
  // A tiny value still gets 3 px, 1.5 px above the one below.
  EXPECT_EQ(a[1].box.y + a[1].box.h, 52.5);
  EXPECT_EQ(a[1].box.h, 3);
  EXPECT_EQ(a[1].top_left, 1);
  EXPECT_EQ(a[1].bottom_left, 1);
  // The top segment is cut at the plot top, never under 2 px.
  EXPECT_EQ(a[2].box.y, 4);
  EXPECT_EQ(a[2].top_left, std::min(a[2].box.w / 4, 4.0));
  EXPECT_EQ(a[2].bottom_left, 1);
  // Empty bar: a 3 px stub; a lone segment over the maximum stops at the top.
  ASSERT_EQ(s.stubs.size(), 1u);
  EXPECT_EQ(s.stubs[0].box.h, 3);
  EXPECT_EQ(s.stubs[0].box.y, 101);
  ASSERT_EQ(s.bars[2].size(), 1u);
  EXPECT_EQ(s.bars[2][0].box.y, 4);
  EXPECT_EQ(s.bars[2][0].bottom_left, 1.5);
  // Stacking stops once the next start would reach the top.
  auto full = usage_activity_chart({0, 0, 100, 106}, {{100, 5, 5}}, 100);
  EXPECT_EQ(full.bars[0].size(), 1u);
  EXPECT_TRUE(usage_activity_chart({0, 0, 100, 106}, {{1}}, 0).bars.empty());
}

TEST(UsageMixBar, SegmentsShareTheWidthWithGaps) {
  auto none = usage_mix_bar({0, 0, 200, 6}, {});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], (UsageRoundRect{{0, 0, 200, 6}, 3, 3, 3, 3, 0}));
  auto one = usage_mix_bar({10, 0, 200, 6}, {1.0f});
  EXPECT_EQ(one[0], (UsageRoundRect{{10, 0, 200, 6}, 3, 3, 3, 3, 0}));
  auto three = usage_mix_bar({0, 0, 204, 6}, {0.5f, 0.001f, 0.499f});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].box.w, 100);
  EXPECT_EQ(three[0].top_right, 0);
  EXPECT_EQ(three[1].box.x, 102);
  EXPECT_EQ(three[1].box.w, 3);  // the minimum
  EXPECT_EQ(three[2].box.x, 107);
  EXPECT_EQ(three[2].box.x + three[2].box.w, 204);  // the last ends at the edge
  EXPECT_EQ(three[2].top_right, 3);
  EXPECT_EQ(three[2].top_left, 0);
}

TEST(UsageBreakdownBar, FillHasAFloorOfFourPixels) {
  struct Case {
    double width, fraction, fill;
  };
  const Case cases[] = {{74, 1, 74}, {74, 0.5, 37}, {74, 0.0, 4}, {200, 0.00625, 6}, {74, 2, 74}, {74, kNaN, 4}};
  for (const auto& c : cases) {
    auto r = usage_breakdown_bar({0, 0, c.width, 5}, c.fraction);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].box.w, c.width);
    EXPECT_NEAR(r[1].box.w, c.fill, 1e-9) << c.width << " " << c.fraction;
    EXPECT_EQ(r[1].top_left, 2.5);
  }
}

TEST(UsageChartMaximum, ScaleSteps) {
  struct Case {
    double max;
    bool cost;
    double want;
  };
  const Case cases[] = {{0, true, 10},  {0, false, 1000}, {-3, true, 10},  {kNaN, false, 1000},
                        {std::numeric_limits<double>::infinity(), true, 10}, {0.37, true, 0.5},
                        {7, true, 8},   {58, false, 60},  {1234, false, 2000}, {2000, false, 2000},
                        {2001, false, 3000}, {9, true, 10}, {0.7, true, 0.8}};
  for (const auto& c : cases) EXPECT_NEAR(usage_chart_maximum(c.max, c.cost), c.want, 1e-9) << c.max;
  // At the ends of the number range the data's own maximum tops the chart.
  for (double m : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), 1.5e308})
    EXPECT_EQ(usage_chart_maximum(m, true), m) << m;
  // Never below the data.
  for (double m : {3e-5, 6e-7, 0.3, 3.0000000000000004, 1.8446744073709552e19})
    EXPECT_GE(usage_chart_maximum(m, false), m) << m;
}

}  // namespace
}  // namespace mirvane::desktop
