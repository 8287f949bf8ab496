/*
 * Draws a map card as a 620 by 220 SVG without any map tiles: a plain grid, dashed routes and
 * numbered markers with labels. All positions are first gathered into one padded extent, which
 * then turns degrees into pixels for routes and markers alike. Elements are painted in the order
 * they are appended, so markers cover routes and later markers cover earlier ones.
 */
#include "core/model/ui_cards/map_svg.h"

#include "core/model/ui_cards/card_markup.h"
#include "core/model/white_space.h"
#include "kestun/unicode.h"

#include <algorithm>

namespace mirvane::core {

namespace {

struct MapTheme {
  std::string_view background, grid, label_box, label_text;
};

constexpr MapTheme kLight{"#eef4fb", "#d4e2f2", "#ffffff", "#1e293b"};
constexpr MapTheme kDark{"#131924", "#212c3d", "#1e293b", "#e5edf8"};

constexpr const char* kFont = "sans-serif";

// The box around the card's positions, a quarter of its span (at least
// 0.02 degrees) wider on every side.
struct Extent {
  double south, north, west, east;

  // The west edge lands on x 28 and the east edge on 592, leaving a margin of 28 on both sides.
  // The division relies on extent_of keeping the edges apart.
  double x(double lng) const { return 28 + 564 * (lng - west) / (east - west); }
  // Latitude grows northwards but SVG y grows downwards, hence the flip: north lands on y 24 and
  // south on 196.
  double y(double lat) const { return 24 + 172 * (1 - (lat - south) / (north - south)); }
};

// Routes count in full here, including a route of one point that is not drawn later. Longitudes
// 116.3 to 116.5 have a span of 0.2 and a padding of 0.05, so the box is 0.3 wide and the
// outermost points land on x 122 and 498.
Extent extent_of(const MapCardData& map) {
  std::vector<MapPoint> points;
  for (const auto& m : map.markers) points.push_back({m.lat, m.lng});
  for (const auto& route : map.routes) points.insert(points.end(), route.begin(), route.end());
  // The centre matters only for a card without markers and route points; otherwise the drawn
  // positions alone set the view.
  if (points.empty() && map.center) points.push_back(*map.center);
  // Guarantees that points[0] below exists. These two positions only set the scale and are not
  // drawn.
  if (points.empty()) points = {{39.8, 116.3}, {40.0, 116.5}};
  double lat_lo = points[0].lat, lat_hi = points[0].lat;
  double lng_lo = points[0].lng, lng_hi = points[0].lng;
  for (const auto& p : points) {
    lat_lo = std::min(lat_lo, p.lat);
    lat_hi = std::max(lat_hi, p.lat);
    lng_lo = std::min(lng_lo, p.lng);
    lng_hi = std::max(lng_hi, p.lng);
  }
  // The lower limit keeps the box from collapsing when all points coincide. A single marker gets
  // 0.005 degrees on each side and so lands in the middle, at x 310 and y 110.
  const double pad_lat = std::max(lat_hi - lat_lo, 0.02) * 0.25;
  const double pad_lng = std::max(lng_hi - lng_lo, 0.02) * 0.25;
  return {lat_lo - pad_lat, lat_hi + pad_lat, lng_lo - pad_lng, lng_hi + pad_lng};
}

// `k` counts from 1, like the number on the marker, so k - 1 is the palette index. A marker's own
// colour is used only if it starts with #; what follows is not checked, so it is escaped for use
// in an attribute.
std::string marker_colour(const MapMarker& marker, size_t k) {
  if (marker.color && marker.color->starts_with("#")) return escape_markup(*marker.color);
  return escape_markup(card_palette_colour(k - 1));
}

}  // namespace

std::string map_card_svg(const MapCardData& map, bool dark) {
  const MapTheme& theme = dark ? kDark : kLight;
  const std::string background = escape_markup(theme.background);
  const std::string grid = escape_markup(theme.grid);
  std::string out;
  append_svg_frame(out, 620, 220, theme.background);

  // The grid is decoration at fixed pixels and does not follow degrees: five vertical lines about
  // 103.3 apart here, then three horizontal ones 55 apart.
  for (int i = 1; i <= 5; ++i) {
    const std::string x = svg_number(620.0 * i / 6);
    append_svg_element(out, "line", {{"x1", x}, {"y1", "0"}, {"x2", x}, {"y2", "220"},
                                     {"stroke", grid}, {"stroke-width", "1"}});
  }
  for (int i = 1; i <= 3; ++i) {
    const std::string y = svg_number(55.0 * i);
    append_svg_element(out, "line", {{"x1", "0"}, {"y1", y}, {"x2", "620"}, {"y2", y},
                                     {"stroke", grid}, {"stroke-width", "1"}});
  }

  const Extent e = extent_of(map);
  for (const auto& route : map.routes) {
    // A line needs two points.
    if (route.size() < 2) continue;
    std::string points;
    for (const auto& p : route) {
      if (!points.empty()) points += ' ';
      points += svg_number(e.x(p.lng)) + "," + svg_number(e.y(p.lat));
    }
    append_svg_element(out, "polyline", {{"fill", "none"}, {"stroke", "#3b82f6"},
                                         {"stroke-width", "3"}, {"stroke-dasharray", "6 4"},
                                         {"stroke-linecap", "round"},
                                         {"stroke-linejoin", "round"}, {"points", points}});
  }

  // Starts at 1 because `k` is also the number printed on the marker.
  for (size_t k = 1; k <= map.markers.size(); ++k) {
    const MapMarker& marker = map.markers[k - 1];
    const double x = e.x(marker.lng);
    const double y = e.y(marker.lat);
    const std::string fill = marker_colour(marker, k);
    // A faint wide disc forms a halo, and the solid dot goes on top. The dot's outline in the
    // background colour sets it off from routes and neighbouring markers.
    append_svg_element(out, "circle", {{"cx", svg_number(x)}, {"cy", svg_number(y)},
                                       {"r", "12"}, {"fill", fill}, {"opacity", "0.22"}});
    append_svg_element(out, "circle", {{"cx", svg_number(x)}, {"cy", svg_number(y)},
                                       {"r", "8.5"}, {"fill", fill}, {"stroke", background},
                                       {"stroke-width", "2"}});
    const std::string number = std::to_string(k);
    // SVG places text by its baseline, so the number is moved down 3.2 to look centred in the dot.
    append_svg_element(out, "text", {{"x", svg_number(x)}, {"y", svg_number(y + 3.2)},
                                     {"text-anchor", "middle"}, {"font-family", kFont},
                                     {"font-size", "9.5"}, {"font-weight", "bold"},
                                     {"fill", "#ffffff"}},
                       &number);
    const std::string_view label = trim_white_space(marker.label);
    if (label.empty()) continue;
    // The label starts 13 right of the marker's centre, but no further than 500, so that one near
    // the right edge is pulled back: at x 498 it starts at 500 instead of 511.
    const double gx = std::min(x + 13, 500.0);
    const double chars = static_cast<double>(std::min<size_t>(kestun::char_count(marker.label), 18));
    // The font's real widths are not known here, so the box is estimated at 7.5 per character plus
    // 12, with no more than 18 characters counted. Four characters give a width of 42.
    append_svg_element(out, "rect", {{"x", svg_number(gx - 4)}, {"y", svg_number(y - 10)},
                                     {"width", svg_number(12 + 7.5 * chars)}, {"height", "18"},
                                     {"rx", "5"}, {"fill", escape_markup(theme.label_box)},
                                     {"opacity", "0.9"}});
    // Labels are free text and must be escaped before they become element content; the marker
    // number above is digits only.
    const std::string text = escape_markup(label);
    append_svg_element(out, "text", {{"x", svg_number(gx + 2)}, {"y", svg_number(y + 3)},
                                     {"font-family", kFont}, {"font-size", "10.5"},
                                     {"fill", escape_markup(theme.label_text)}},
                       &text);
  }
  out += "</svg>";
  return out;
}

}  // namespace mirvane::core
