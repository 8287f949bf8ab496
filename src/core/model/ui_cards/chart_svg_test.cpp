/*
 * Pins down the SVG text that chart_card_svg returns for small charts, by comparing whole
 * documents or searching them for exact elements and text contents. Small helpers build the chart
 * data, count substrings and collect the text elements, so a test goes from values to markup in
 * one step. The last test hands the markup to two rasterisers and reads pixels instead, which
 * needs the QGuiApplication its fixture holds. Expected coordinates are literals, so a change to
 * the layout has to be matched here.
 */
#include "core/model/ui_cards/chart_svg.h"

#include "core/model/ui_cards/svg_check.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace mirvane::core {
namespace {

using testing::near_colour;

// Series are named s0, s1 and so on and get no colour, so they are drawn in palette colours unless
// a test sets one afterwards. One inner vector is one series.
ChartCardData chart(ChartType type, std::vector<std::vector<double>> series,
                    std::vector<std::string> labels = {}, std::string unit = {}) {
  ChartCardData c;
  c.chart_type = type;
  c.labels = std::move(labels);
  c.unit = std::move(unit);
  for (size_t s = 0; s < series.size(); ++s) {
    ChartSeries one;
    one.name = "s" + std::to_string(s);
    one.values = std::move(series[s]);
    c.series.push_back(std::move(one));
  }
  return c;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one byte after a match, not behind it, so overlapping matches count too:
  // "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The contents of the text elements, in order.
std::vector<std::string> texts(const std::string& svg) {
  std::vector<std::string> out;
  // The content group stops at the first "<", so only text elements without child elements match,
  // and entities such as &amp; come back still escaped.
  static const std::regex kText("<text[^>]*>([^<]*)</text>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), kText), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

TEST(ChartSvg, EmptyLineChartIsFrameAndGrid) {
  // Without values the scale runs from 0 to 1. Its four ticks lie a third of the 184 high plot
  // apart, at y 22, 83.3, 144.7 and 206, and read 1, 0.7, 0.3 and 0 with the unit appended. Each
  // tick text sits 3.5 below its line so that it looks centred on it.
  const std::string want =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="620" height="240" viewBox="0 0 620 240">)"
      R"(<rect width="620" height="240" rx="10" fill="#ffffff"/>)"
      R"(<line x1="52.0" y1="22.0" x2="598.0" y2="22.0" stroke="#e5e7eb" stroke-width="1"/>)"
      R"(<text x="44.0" y="25.5" text-anchor="end" font-family="sans-serif" font-size="10.5" fill="#6b7280">1%</text>)"
      R"(<line x1="52.0" y1="83.3" x2="598.0" y2="83.3" stroke="#e5e7eb" stroke-width="1"/>)"
      R"(<text x="44.0" y="86.8" text-anchor="end" font-family="sans-serif" font-size="10.5" fill="#6b7280">0.7%</text>)"
      R"(<line x1="52.0" y1="144.7" x2="598.0" y2="144.7" stroke="#e5e7eb" stroke-width="1"/>)"
      R"(<text x="44.0" y="148.2" text-anchor="end" font-family="sans-serif" font-size="10.5" fill="#6b7280">0.3%</text>)"
      R"(<line x1="52.0" y1="206.0" x2="598.0" y2="206.0" stroke="#e5e7eb" stroke-width="1"/>)"
      R"(<text x="44.0" y="209.5" text-anchor="end" font-family="sans-serif" font-size="10.5" fill="#6b7280">0%</text>)"
      R"(</svg>)";
  const std::string svg = chart_card_svg(chart(ChartType::line, {}, {}, "%"), false);
  EXPECT_EQ(svg, want);
  EXPECT_TRUE(testing::well_formed_xml(svg));
}

TEST(ChartSvg, RangesTicksAndShapes) {
  using V = std::vector<std::string>;
  // Equal values: bars rise from zero, a line lies on the bottom.
  const std::string bars = chart_card_svg(chart(ChartType::bar, {{5, 5}}), false);
  // The bar scale takes in zero, so the range is 0 to 5 and the ticks are 5, 3.33, 1.67 and 0,
  // rounded to one decimal.
  EXPECT_EQ(texts(bars), (V{"5", "3.3", "1.7", "0"}));
  // Both values equal the top of the scale, so the bar is as high as the plot: from 22 down to 206
  // is 184.
  EXPECT_EQ(count(bars, R"(<rect x="90.2" y="22.0" width="194.6" height="184.0" rx="3" fill="#3b82f6" opacity="0.9"/>)"), 1u);
  const std::string line = chart_card_svg(chart(ChartType::line, {{5, 5}}), false);
  // A line scale need not include zero. Equal values would leave a range of no height, so it is
  // widened upwards by one, to 5 to 6.
  EXPECT_EQ(texts(line), (V{"6", "5.7", "5.3", "5"}));
  EXPECT_NE(line.find(R"(points="52.0,206.0 598.0,206.0")"), std::string::npos);

  // Negative bars hang from the top line.
  const std::string negative = chart_card_svg(chart(ChartType::bar, {{-1, -2}}), false);
  // Searching for y followed by width picks out the bars alone: grid lines carry y1 and y2, and
  // the frame has no y.
  EXPECT_EQ(count(negative, R"(y="22.0" width=)"), 2u);

  // One category stands in the middle; a lone area point has no polygon.
  const std::string one = chart_card_svg(chart(ChartType::area, {{3}}, {"Mon"}), false);
  // The plot runs from x 52 to 598, so its middle is 52 + 546 / 2 = 325. The point and its
  // category label must share it.
  EXPECT_NE(one.find(R"(<circle cx="325.0" cy=")"), std::string::npos);
  EXPECT_NE(one.find(R"(<text x="325.0" y="230.0" text-anchor="middle")"), std::string::npos);
  EXPECT_EQ(one.find("<polygon"), std::string::npos);
  EXPECT_NE(one.find("<polyline"), std::string::npos);
  const std::string area = chart_card_svg(chart(ChartType::area, {{1, 2}}), false);
  // The polygon is the line closed along the bottom. It starts at 52,206, visits the two points
  // and drops to 598,206. The first point appears twice because value 1 is the low end of the
  // scale and already lies on the bottom.
  EXPECT_NE(area.find(R"(<polygon points="52.0,206.0 52.0,206.0 598.0,22.0 598.0,206.0" fill="#3b82f6" opacity="0.16"/>)"),
            std::string::npos);

  // Thirty labels: every fifth and the last.
  std::vector<std::string> labels;
  for (int i = 0; i < 30; ++i) labels.push_back("L" + std::to_string(i));
  const auto many = texts(chart_card_svg(chart(ChartType::line, {{1}}, labels), false));
  // The four tick texts come before the category labels, so they are skipped. L29 is no multiple
  // of five and shows that the last label is kept besides every fifth.
  EXPECT_EQ(V(many.begin() + 4, many.end()), (V{"L0", "L5", "L10", "L15", "L20", "L25", "L29"}));

  // The first text is the top tick, which shows the largest value here. 2500000 is shortened to
  // 2.5M and 12345 to 12.3k, while 1500 is still written out in full.
  EXPECT_EQ(texts(chart_card_svg(chart(ChartType::line, {{0, 2500000}}), false)).front(), "2.5M");
  EXPECT_EQ(texts(chart_card_svg(chart(ChartType::line, {{0, 12345}}), false)).front(), "12.3k");
  EXPECT_EQ(texts(chart_card_svg(chart(ChartType::line, {{0, 1500}}), false)).front(), "1500");
  EXPECT_EQ(texts(chart_card_svg(chart(ChartType::line, {{0, 0.5}}), false)).front(), "0.5");
}

TEST(ChartSvg, PieSlicesAndLegend) {
  // The negative value counts as zero, so the total is 4 and the first slice is 3/4 of the ring.
  // It runs clockwise from the top at 145,38 to the left at 63,120 on radius 82, then back on
  // radius 44. More than half a turn needs the large-arc flag 1 on both arcs.
  const std::string pie = chart_card_svg(chart(ChartType::pie, {{3, -1, 1}}, {"a"}), false);
  EXPECT_NE(pie.find(R"(<path d="M 145.0 38.0 A 82.0 82.0 0 1 1 63.0 120.0 L 101.0 120.0 A 44.0 44.0 0 1 0 145.0 76.0 Z" fill="#3b82f6" stroke="#ffffff" stroke-width="1.5"/>)"),
            std::string::npos);
  // The last quarter closes the ring from the left to the top with large-arc flag 0. Its colour is
  // the third palette entry, since the skipped value before it still uses up the second.
  EXPECT_NE(pie.find(R"(<path d="M 63.0 120.0 A 82.0 82.0 0 0 1 145.0 38.0 L 145.0 76.0 A 44.0 44.0 0 0 0 101.0 120.0 Z" fill="#f59e0b")"),
            std::string::npos);
  EXPECT_EQ(count(pie, "<path"), 2u);
  // The legend lists the negative value as 0 (0%) although it has no slice, and values beyond the
  // label list are called Item.
  EXPECT_EQ(texts(pie), (std::vector<std::string>{"a", "3 (75%)", "Item", "0 (0%)", "Item", "1 (25%)"}));
  // This swatch belongs to the second legend row and shows the colour kept for the value without a
  // slice.
  EXPECT_NE(pie.find(R"(<rect x="270" y="59.0" width="10" height="10" rx="3" fill="#10b981"/>)"),
            std::string::npos);

  const std::string nine =
      chart_card_svg(chart(ChartType::pie, {{1, 1, 1, 1, 1, 1, 1, 1, 1}}), false);
  EXPECT_EQ(count(nine, "<path"), 9u);
  EXPECT_EQ(count(nine, R"(<path d="M )"), 9u);
  // The trailing stroke limits the search to slices, because a legend swatch ends right after its
  // fill.
  EXPECT_EQ(count(nine, R"(fill="#3b82f6" stroke)"), 2u);  // the ninth slice repeats the first colour
  // Only seven legend swatches are drawn for the nine slices.
  EXPECT_EQ(count(nine, R"(x="270")"), 7u);

  const std::string frame = chart_card_svg(chart(ChartType::pie, {}), false);
  // A pie reads its first series only. The second one holds a 5, yet an empty, all-zero or
  // all-negative first series gives the same picture as no series at all.
  for (const auto& values : std::vector<std::vector<double>>{{}, {0, 0}, {-1, -3}}) {
    EXPECT_EQ(chart_card_svg(chart(ChartType::pie, {values, {5}}), false), frame);
  }
  EXPECT_EQ(frame.find("<path"), std::string::npos);
}

TEST(ChartSvg, ColoursAndTextsAreWrittenSafely) {
  // The five single values make the scale 1 to 5, so the top tick is 5 followed by the unit, here
  // two quote characters that need escaping.
  ChartCardData c = chart(ChartType::line, {{1}, {2}, {3}, {4}, {5}}, {"<a&b>"}, "\"'");
  c.series[0].color = " #abc ";
  c.series[1].color = "red";
  c.series[2].color = "#abcd";
  c.series[3].color = "";
  c.series[4].color = "#\"><g a";  // seven bytes after trimming
  const std::string svg = chart_card_svg(c, false);
  EXPECT_NE(svg.find(R"(stroke="#abc")"), std::string::npos);
  // Red, a five-byte colour and an empty one are all refused. Each of these series falls back to
  // the palette colour at its own index: second, third and fourth.
  EXPECT_NE(svg.find(R"(stroke="#10b981")"), std::string::npos);
  EXPECT_NE(svg.find(R"(stroke="#f59e0b")"), std::string::npos);
  EXPECT_NE(svg.find(R"(stroke="#ef4444")"), std::string::npos);
  // This text has the length of a long colour and starts with #, so it is used. Escaping keeps its
  // quote and brackets inside the attribute.
  EXPECT_NE(svg.find(R"(stroke="#&quot;&gt;&lt;g a")"), std::string::npos);
  // The renderer writes no element starting with g, so a match could only come from the series
  // colour.
  EXPECT_EQ(svg.find("<g"), std::string::npos);
  EXPECT_NE(svg.find(">&lt;a&amp;b&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">5&quot;&#39;</text>"), std::string::npos);
  EXPECT_TRUE(testing::well_formed_xml(svg));
}

TEST(ChartSvg, DarkThemeChangesOnlyTheThemeColours) {
  for (ChartType type : {ChartType::bar, ChartType::pie, ChartType::area}) {
    const ChartCardData c = chart(type, {{3, 1, 2}, {4, 5}}, {"a", "b"}, "u");
    std::string light = chart_card_svg(c, false);
    // Pairs of a light theme colour and its dark counterpart. No dark colour equals a light one,
    // so a replaced colour is not picked up again by a later pair.
    const std::pair<const char*, const char*> swaps[] = {{"#ffffff", "#14161a"},
                                                          {"#e5e7eb", "#2a2e38"},
                                                          {"#6b7280", "#a1a8b8"},
                                                          {"#111827", "#f3f4f6"}};
    for (const auto& [from, to] : swaps) {
      // Both colours are seven bytes long, so the replacement shifts nothing and the search can go
      // on from the same place.
      for (size_t at = light.find(from); at != std::string::npos; at = light.find(from, at))
        light.replace(at, 7, to);
    }
    EXPECT_EQ(chart_card_svg(c, true), light);
  }
}

// The pictures as both rasterisers draw them.
class ChartSvgPixels : public ::testing::Test {
 protected:
  // The platform must be chosen before the application object exists, as Qt reads it during
  // construction; offscreen needs no display. argc and argv are static because QGuiApplication
  // refers to them for as long as it lives.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "chart_svg_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  // Destroys the application at the end of the suite rather than during the destruction of static
  // objects at exit.
  static void TearDownTestSuite() { app_.reset(); }
  static std::unique_ptr<QGuiApplication> app_;
};
std::unique_ptr<QGuiApplication> ChartSvgPixels::app_;

TEST_F(ChartSvgPixels, BarsAndAFullRingAreDrawn) {
  const QRgb blue = qRgb(0x3b, 0x82, 0xf6);
  const QRgb white = qRgb(0xff, 0xff, 0xff);
  const std::string bars = chart_card_svg(chart(ChartType::bar, {{5, 5}}), false);
  // The whole ring of a pie with one positive value: left, right, top and
  // bottom of the ring are painted, its hole is not.
  const std::string ring = chart_card_svg(chart(ChartType::pie, {{0, 4}}), false);
  for (const QImage& image : {testing::qt_svg_image(bars), testing::rsvg_image(bars)}) {
    // Stops the test on a missing or wrongly sized image, before pixels are read at fixed
    // positions.
    ASSERT_EQ(image.size(), QSize(620, 240));
    EXPECT_TRUE(near_colour(image.pixel(180, 120), blue));   // inside the first bar
    EXPECT_TRUE(near_colour(image.pixel(320, 120), white));  // between the bars
  }
  // A full circle is a special case: an SVG arc whose start and end coincide is not drawn at all,
  // so a single slice of 100% cannot be one plain arc.
  for (const QImage& image : {testing::qt_svg_image(ring), testing::rsvg_image(ring)}) {
    ASSERT_EQ(image.size(), QSize(620, 240));
    // Radius 63 is halfway between the inner 44 and the outer 82, well away from smoothed edges.
    // The expected colour is the second palette entry, because the zero in front keeps the first.
    for (const QPoint p : {QPoint(145 - 63, 120), QPoint(145 + 63, 120), QPoint(155, 58) /* beside the seam at the top */,
                           QPoint(145, 120 + 63)})
      EXPECT_TRUE(near_colour(image.pixel(p), qRgb(0x10, 0xb9, 0x81))) << p.x() << "," << p.y();
    // The centre lies in the hole, so the card background shows through.
    EXPECT_TRUE(near_colour(image.pixel(145, 120), white));
  }
}

}  // namespace
}  // namespace mirvane::core
