/*
 * Pins the text that map_card_svg writes and the pixels it yields. The text tests build a
 * MapCardData, render it and compare either the whole string or chosen fragments, so a change in
 * number format, attribute order or colour breaks them. The pixel test draws one document with
 * both QtSvg and librsvg and samples points in each image. QtSvg needs a GUI application, which
 * the fixture creates once for its suite.
 */
#include "core/model/ui_cards/map_svg.h"

#include "core/model/ui_cards/svg_check.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace mirvane::core {
namespace {

// Leaving the colour as nullopt lets the renderer choose one by the marker's position in the list.
MapMarker marker(double lat, double lng, std::string label = {},
                 std::optional<std::string> color = std::nullopt) {
  MapMarker m;
  m.lat = lat;
  m.lng = lng;
  m.label = std::move(label);
  m.color = std::move(color);
  return m;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The light frame, left without its closing tag so that tests can append markers first. The grid
// cuts the width in six and the height in four: 620 / 6 = 103.3 and 220 / 4 = 55.0.
const std::string kFrameAndGrid =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="620" height="220" viewBox="0 0 620 220">)"
    R"(<rect width="620" height="220" rx="10" fill="#eef4fb"/>)"
    R"(<line x1="103.3" y1="0" x2="103.3" y2="220" stroke="#d4e2f2" stroke-width="1"/>)"
    R"(<line x1="206.7" y1="0" x2="206.7" y2="220" stroke="#d4e2f2" stroke-width="1"/>)"
    R"(<line x1="310.0" y1="0" x2="310.0" y2="220" stroke="#d4e2f2" stroke-width="1"/>)"
    R"(<line x1="413.3" y1="0" x2="413.3" y2="220" stroke="#d4e2f2" stroke-width="1"/>)"
    R"(<line x1="516.7" y1="0" x2="516.7" y2="220" stroke="#d4e2f2" stroke-width="1"/>)"
    R"(<line x1="0" y1="55.0" x2="620" y2="55.0" stroke="#d4e2f2" stroke-width="1"/>)"
    R"(<line x1="0" y1="110.0" x2="620" y2="110.0" stroke="#d4e2f2" stroke-width="1"/>)"
    R"(<line x1="0" y1="165.0" x2="620" y2="165.0" stroke="#d4e2f2" stroke-width="1"/>)";

// A centre and a zoom draw nothing of their own, so setting them must leave the output identical
// to that of an empty map.
TEST(MapSvg, EmptyAndCentreOnlyMapsAreFrameAndGrid) {
  MapCardData map;
  EXPECT_EQ(map_card_svg(map, false), kFrameAndGrid + "</svg>");
  map.center = MapPoint{48.1, 11.5};
  map.zoom = 9;
  EXPECT_EQ(map_card_svg(map, false), kFrameAndGrid + "</svg>");
  EXPECT_TRUE(testing::well_formed_xml(map_card_svg(map, true)));
}

TEST(MapSvg, PlacesMarkersAndRoutes) {
  MapCardData map;
  // The fit sends longitude 0 to 20 onto x 122.0 to 498.0 and latitude 0 to 10 onto y 167.3 to
  // 52.7. Latitude runs upwards while SVG's y runs downwards, so the northern marker has the
  // smaller y. The spaces around "Abcd" must be gone from the label, and the unlabelled first
  // marker gets no box.
  map.markers = {marker(0, 0), marker(10, 20, "  Abcd  ")};
  const std::string svg = map_card_svg(map, false);
  EXPECT_EQ(svg, kFrameAndGrid +
                     R"(<circle cx="122.0" cy="167.3" r="12" fill="#3b82f6" opacity="0.22"/>)"
                     R"(<circle cx="122.0" cy="167.3" r="8.5" fill="#3b82f6" stroke="#eef4fb" stroke-width="2"/>)"
                     R"(<text x="122.0" y="170.5" text-anchor="middle" font-family="sans-serif" font-size="9.5" font-weight="bold" fill="#ffffff">1</text>)"
                     R"(<circle cx="498.0" cy="52.7" r="12" fill="#10b981" opacity="0.22"/>)"
                     R"(<circle cx="498.0" cy="52.7" r="8.5" fill="#10b981" stroke="#eef4fb" stroke-width="2"/>)"
                     R"(<text x="498.0" y="55.9" text-anchor="middle" font-family="sans-serif" font-size="9.5" font-weight="bold" fill="#ffffff">2</text>)"
                     R"(<rect x="496.0" y="42.7" width="72.0" height="18" rx="5" fill="#ffffff" opacity="0.9"/>)"
                     R"(<text x="502.0" y="55.7" font-family="sans-serif" font-size="10.5" fill="#1e293b">Abcd</text>)"
                     "</svg>");

  // One marker sits in the middle whatever its position.
  MapCardData one;
  // A lone marker gives the fit no extent to scale by; the expected 310.0, 110.0 is half of 620 by
  // 220.
  one.markers = {marker(-33.9, 151.2, " ")};
  const std::string single = map_card_svg(one, false);
  EXPECT_NE(single.find(R"(<circle cx="310.0" cy="110.0" r="8.5")"), std::string::npos);
  // The background rect starts with its width attribute, so "<rect x=" matches label boxes only.
  EXPECT_EQ(single.find("<rect x="), std::string::npos);  // a blank label draws no box

  // A one-point route only widens the extent; two points make one dashed line.
  MapCardData routes;
  routes.markers = {marker(0, 0)};
  // Points are latitude first, while the polyline writes x first: {10, 20} comes out as
  // 498.0,52.7, the same spot as the marker at 10, 20 above.
  routes.routes = {{MapPoint{10, 20}}, {MapPoint{0, 0}, MapPoint{10, 20}}};
  const std::string dashed = map_card_svg(routes, false);
  EXPECT_EQ(count(dashed, "<polyline"), 1u);
  EXPECT_NE(dashed.find(R"(<polyline fill="none" stroke="#3b82f6" stroke-width="3" stroke-dasharray="6 4" stroke-linecap="round" stroke-linejoin="round" points="122.0,167.3 498.0,52.7"/>)"),
            std::string::npos);
}

TEST(MapSvg, MarkerColoursAndLabelsAreWrittenSafely) {
  MapCardData map;
  // Nine markers go one past the point where the default colours start again, so the ninth shares
  // the first one's blue.
  for (int k = 0; k < 9; ++k) map.markers.push_back(marker(k, k));
  // "red" lacks the leading "#" and falls back to the default colour. The next two values start
  // with "#" and are kept as given, with their quotes escaped.
  map.markers[0].color = "red";
  map.markers[1].color = "#zzz";
  map.markers[2].color = "#\" onload=\"x";
  map.markers[3].label = "<b>&\"'";
  const std::string svg = map_card_svg(map, false);
  for (int k = 1; k <= 9; ++k)
    EXPECT_NE(svg.find(">" + std::to_string(k) + "</text>"), std::string::npos) << k;
  // Only the halo circle has opacity right after its fill, so this pattern counts each marker
  // once.
  EXPECT_EQ(count(svg, R"(fill="#3b82f6" opacity)"), 2u);  // the first (red) and the ninth
  EXPECT_EQ(count(svg, R"(fill="#zzz" opacity)"), 1u);
  EXPECT_NE(svg.find(R"(fill="#&quot; onload=&quot;x")"), std::string::npos);
  // A raw quote after "onload=" would mean that the colour had ended its attribute and started a
  // new one.
  EXPECT_EQ(svg.find("onload=\""), std::string::npos);
  EXPECT_NE(svg.find(">&lt;b&gt;&amp;&quot;&#39;</text>"), std::string::npos);
  EXPECT_TRUE(testing::well_formed_xml(svg));
}

// Holds the one QGuiApplication that the suite's tests share, as Qt allows a single application
// object at a time.
class MapSvgPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt reads the platform name when the application is constructed, so this must come first;
    // "offscreen" lets the test run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they are static to outlive this
    // function.
    static int argc = 1;
    static char name[] = "map_svg_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  // Destroys the application here, and not during the destruction of static objects at exit.
  static void TearDownTestSuite() { app_.reset(); }
  static std::unique_ptr<QGuiApplication> app_;
};
std::unique_ptr<QGuiApplication> MapSvgPixels::app_;

TEST_F(MapSvgPixels, MarkerDotsAreDrawnWhereTheyStand) {
  MapCardData map;
  map.markers = {marker(0, 0, "", "#ef4444"), marker(10, 20)};
  const std::string svg = map_card_svg(map, true);
  for (const QImage& image : {testing::qt_svg_image(svg), testing::rsvg_image(svg)}) {
    // Stops the test on a null or wrongly sized image before any pixel is read from it.
    ASSERT_EQ(image.size(), QSize(620, 220));
    // The samples sit 5 pixels left of the dot centres at 122 and 498: inside the 8.5 radius, but
    // beside the white number in the middle.
    EXPECT_TRUE(testing::near_colour(image.pixel(117, 167), qRgb(0xef, 0x44, 0x44)));
    EXPECT_TRUE(testing::near_colour(image.pixel(493, 52), qRgb(0x10, 0xb9, 0x81)));
    // A point away from both markers and off the grid lines, so it shows the dark background.
    EXPECT_TRUE(testing::near_colour(image.pixel(300, 30), qRgb(0x13, 0x19, 0x24)));
  }
}

}  // namespace
}  // namespace mirvane::core
