#include "desktop/usage/usage_painters.h"

#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QImage>

namespace mirvane::desktop {
namespace {

QImage shot(QWidget& w) {
  QImage img(w.size(), QImage::Format_ARGB32);
  img.fill(Qt::white);
  w.render(&img);
  return img;
}

// Rough colour match: antialiasing softens edges, not the middle of a stroke.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

TEST(UsagePainters, RingChartAndBarsPaintTheirShapes) {
  testing::OffscreenApp app;
  const QColor red(220, 30, 30), blue(30, 30, 220), green(30, 180, 30);

  QuotaRingWidget ring;
  ring.set_ring(0.5, true, 0.75, red, blue, green);
  auto r = shot(ring);
  EXPECT_TRUE(near(r.pixelColor(44, 24), red));    // 3 o'clock: inside the half arc
  EXPECT_TRUE(near(r.pixelColor(24, 44), red));    // 6 o'clock: the arc's end cap
  EXPECT_TRUE(near(r.pixelColor(4, 24), green));   // 9 o'clock: the marker at 0.75
  EXPECT_TRUE(near(r.pixelColor(24, 24), Qt::white));  // the centre
  ring.set_ring(0.0, false, 0, red, blue, green);
  EXPECT_TRUE(near(shot(ring).pixelColor(44, 24), blue));  // track only

  ActivityChartWidget chart;
  chart.resize(100, 148);
  chart.set_chart({{50, 50}, {}}, {{red, blue}, {}}, 100, QColor(200, 200, 200), green);
  auto c = shot(chart);
  // Plot 4..146, baseline 146: the first bar's segments, the second's stub.
  EXPECT_TRUE(near(c.pixelColor(25, 120), red));
  EXPECT_TRUE(near(c.pixelColor(25, 40), blue));
  EXPECT_TRUE(near(c.pixelColor(75, 144), green));
  EXPECT_TRUE(near(c.pixelColor(75, 100), Qt::white));

  ShareBarWidget mix(false);
  mix.resize(200, 6);
  mix.set_mix({0.5f, 0.5f}, {red, blue}, green);
  auto m = shot(mix);
  EXPECT_TRUE(near(m.pixelColor(50, 3), red));
  EXPECT_TRUE(near(m.pixelColor(150, 3), blue));
  EXPECT_TRUE(near(m.pixelColor(100, 3), Qt::white));  // the 2 px gap around the middle
  mix.set_mix({}, {}, green);
  EXPECT_TRUE(near(shot(mix).pixelColor(100, 3), green));

  ShareBarWidget bar(true);
  bar.resize(100, 5);
  bar.set_fraction(0.5, red, blue);
  auto b = shot(bar);
  EXPECT_TRUE(near(b.pixelColor(25, 2), red));
  EXPECT_TRUE(near(b.pixelColor(75, 2), blue));
}

}  // namespace
}  // namespace mirvane::desktop
