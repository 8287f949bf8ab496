/*
 * Draws a chart card as one SVG string on a 620 by 240 canvas. chart_card_svg chooses the theme,
 * opens the frame, has append_pie or append_plot add elements to the same string and then closes
 * the tag. SVG paints in document order, so the grid comes before the data, and area fills before
 * their lines and dots. Labels and units from the card go through escape_markup before they enter
 * the markup.
 */
#include "core/model/ui_cards/chart_svg.h"

#include "core/model/ui_cards/card_markup.h"
#include "core/model/ui_cards/chart_number.h"
#include "core/model/white_space.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirvane::core {

namespace {

struct ChartTheme {
  std::string_view background, grid, muted, strong;
};

constexpr ChartTheme kLight{"#ffffff", "#e5e7eb", "#6b7280", "#111827"};
constexpr ChartTheme kDark{"#14161a", "#2a2e38", "#a1a8b8", "#f3f4f6"};

// The plot spans x 52 to 598 and y 22 to 206. Those edges, the centre 325 and the radii 82 and 44
// are also written out as literals below, so both must change together.
constexpr double kLeft = 52, kTop = 22, kWidth = 546, kHeight = 184;
constexpr double kPieX = 145, kPieY = 120, kOuter = 82, kInner = 44;
constexpr size_t kLegendRows = 7;

constexpr const char* kFont = "sans-serif";

std::string colour(std::string_view c) { return escape_markup(c); }

std::string series_colour(const ChartSeries& series, size_t s) {
  return colour(chart_series_colour(series, s));
}

std::string point(double x, double y) { return svg_number(x) + " " + svg_number(y); }

void append_pie(std::string& out, const ChartCardData& chart, const ChartTheme& theme) {
  if (chart.series.empty()) return;
  std::vector<double> values;
  // Unusable values become 0 instead of being removed, so an index still finds its own label and
  // palette colour.
  for (double v : chart.series.front().values) values.push_back(std::isfinite(v) && v > 0 ? v : 0);
  double sum = 0;
  for (double v : values) sum += v;
  // Finite values can still add up to infinity, and a zero sum would make the shares divide by
  // zero; in both cases the frame stays empty.
  if (!(sum > 0) || !std::isfinite(sum)) return;

  const std::string background = colour(theme.background);
  // Starts at twelve o'clock; y grows downwards, so rising angles run clockwise. Values 1 and 3
  // give sweeps of 90 and 270 degrees.
  double start = -std::numbers::pi / 2;
  for (size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    if (v == 0) continue;
    const double sweep = v / sum * 2 * std::numbers::pi;
    const double end = start + sweep;
    auto outer = [](double a) { return point(kPieX + kOuter * std::cos(a), kPieY + kOuter * std::sin(a)); };
    auto inner = [](double a) { return point(kPieX + kInner * std::cos(a), kPieY + kInner * std::sin(a)); };
    std::string d;
    if (v == sum) {
      // The whole ring: one arc from a point back to itself draws nothing,
      // so each circle is written as two half arcs.
      const double mid = start + std::numbers::pi;
      d = "M " + outer(start) + " A 82.0 82.0 0 0 1 " + outer(mid) + " A 82.0 82.0 0 0 1 " +
          outer(end) + " L " + inner(end) + " A 44.0 44.0 0 0 0 " + inner(mid) +
          " A 44.0 44.0 0 0 0 " + inner(start) + " Z";
    } else {
      // A slice over half the circle needs the large-arc flag, or the shorter way round would be
      // drawn. The inner arc runs backwards, hence its sweep flag 0.
      const char* large = sweep > std::numbers::pi ? "1" : "0";
      d = "M " + outer(start) + " A 82.0 82.0 0 " + large + " 1 " + outer(end) + " L " +
          inner(end) + " A 44.0 44.0 0 " + large + " 0 " + inner(start) + " Z";
    }
    append_svg_element(out, "path", {{"d", d}, {"fill", colour(card_palette_colour(i))},
                                     {"stroke", background}, {"stroke-width", "1.5"}});
    start = end;
  }

  // Lists the first seven values, zeros included, with baselines from 42 to 198; later slices are
  // drawn without a legend row.
  for (size_t j = 0; j < values.size() && j < kLegendRows; ++j) {
    const double y = 42 + 26 * static_cast<double>(j);
    append_svg_element(out, "rect", {{"x", "270"}, {"y", svg_number(y - 9)}, {"width", "10"},
                                     {"height", "10"}, {"rx", "3"},
                                     {"fill", colour(card_palette_colour(j))}});
    const std::string label = j < chart.labels.size() ? escape_markup(chart.labels[j]) : "Item";
    append_svg_element(out, "text", {{"x", "288"}, {"y", svg_number(y)}, {"font-family", kFont},
                                     {"font-size", "12"}, {"fill", colour(theme.strong)}},
                       &label);
    // Each share is rounded alone, so three equal values show 33% each and not 100% together.
    const auto share = static_cast<long long>(std::round(values[j] / sum * 100));
    const std::string value = format_chart_number(values[j]) + escape_markup(chart.unit) + " (" +
                              std::to_string(share) + "%)";
    append_svg_element(out, "text", {{"x", "596"}, {"y", svg_number(y)}, {"text-anchor", "end"},
                                     {"font-family", kFont}, {"font-size", "12"},
                                     {"fill", colour(theme.muted)}},
                       &value);
  }
}

void append_plot(std::string& out, const ChartCardData& chart, const ChartTheme& theme) {
  const bool bar = chart.chart_type == ChartType::bar;
  size_t count = std::max<size_t>(chart.labels.size(), 1);
  for (const auto& s : chart.series) count = std::max(count, s.values.size());
  const double n = static_cast<double>(count);

  double lo = 0, hi = 1;
  bool any = false;
  for (const auto& s : chart.series) {
    for (double v : s.values) {
      if (!std::isfinite(v)) continue;
      lo = any ? std::min(lo, v) : v;
      hi = any ? std::max(hi, v) : v;
      any = true;
    }
  }
  if (!any) {
    lo = 0;
    hi = 1;
  }
  // Bars are measured from zero, so zero must be on the scale; lines and areas may start higher.
  if (bar && lo > 0) lo = 0;
  // Equal values would make y_of divide by zero; widening the range puts them on the bottom edge.
  if (std::fabs(hi - lo) < 0.000000001) hi = lo + 1;
  const double range = hi - lo;
  auto y_of = [&](double v) { return kTop + kHeight * (1 - (v - lo) / range); };

  const std::string muted = colour(theme.muted);
  const std::string unit = escape_markup(chart.unit);
  for (int j = 0; j < 4; ++j) {
    const double y = kTop + kHeight * j / 3.0;
    // Ticks go from top to bottom: a range of 0 to 9 gives 9, 6, 3 and 0.
    const double tick = lo + (1 - j / 3.0) * range;
    append_svg_element(out, "line", {{"x1", "52.0"}, {"y1", svg_number(y)}, {"x2", "598.0"},
                                     {"y2", svg_number(y)}, {"stroke", colour(theme.grid)},
                                     {"stroke-width", "1"}});
    const std::string text = format_chart_number(tick) + unit;
    append_svg_element(out, "text", {{"x", "44.0"}, {"y", svg_number(y + 3.5)},
                                     {"text-anchor", "end"}, {"font-family", kFont},
                                     {"font-size", "10.5"}, {"fill", muted}},
                       &text);
  }

  const std::string background = colour(theme.background);
  const double slot = kWidth / n;
  // Spreads points from edge to edge, three landing at 52, 325 and 598; a single one is centred,
  // as n - 1 would be zero.
  auto x_of = [&](size_t i) {
    return count == 1 ? 325.0 : kLeft + kWidth * static_cast<double>(i) / (n - 1);
  };
  for (size_t s = 0; s < chart.series.size(); ++s) {
    const ChartSeries& series = chart.series[s];
    const std::string fill = series_colour(series, s);
    if (bar) {
      // The bars of one slot share 72% of its width. With three slots and two series the slot is
      // 182, the pitch 65.52 and the bar 63.52; the minimums keep crowded bars visible.
      const double group = 0.72 * slot;
      const double pitch = std::max(group / static_cast<double>(chart.series.size()), 3.0);
      const double width = std::max(pitch - 2, 2.0);
      // Zero may lie above an all-negative range, so the base is clamped to the scale's edge.
      const double base = y_of(std::clamp(0.0, lo, hi));
      for (size_t i = 0; i < series.values.size(); ++i) {
        const double v = series.values[i];
        if (!std::isfinite(v)) continue;
        const double x = kLeft + static_cast<double>(i) * slot + (slot - group) / 2 +
                         static_cast<double>(s) * pitch;
        const double top = std::min(y_of(v), base);
        const double height = std::max(std::fabs(base - y_of(v)), 1.5);
        append_svg_element(out, "rect", {{"x", svg_number(x)}, {"y", svg_number(top)},
                                         {"width", svg_number(width)},
                                         {"height", svg_number(height)}, {"rx", "3"},
                                         {"fill", fill}, {"opacity", "0.9"}});
      }
      continue;
    }
    std::vector<std::pair<double, double>> points;
    for (size_t i = 0; i < series.values.size(); ++i) {
      // Skipped values keep their place on the x axis, and the line joins the neighbours across
      // the gap.
      if (std::isfinite(series.values[i])) points.emplace_back(x_of(i), y_of(series.values[i]));
    }
    if (points.empty()) continue;
    std::string list;
    for (const auto& [x, y] : points) {
      if (!list.empty()) list += ' ';
      list += svg_number(x) + "," + svg_number(y);
    }
    // Closes the shape along the plot's bottom edge, which stands for lo, not for zero.
    if (chart.chart_type == ChartType::area && points.size() > 1) {
      const std::string polygon = svg_number(points.front().first) + ",206.0 " + list + " " +
                                  svg_number(points.back().first) + ",206.0";
      append_svg_element(out, "polygon", {{"points", polygon}, {"fill", fill}, {"opacity", "0.16"}});
    }
    append_svg_element(out, "polyline", {{"fill", "none"}, {"stroke", fill},
                                         {"stroke-width", "2.4"}, {"stroke-linecap", "round"},
                                         {"stroke-linejoin", "round"}, {"points", list}});
    for (const auto& [x, y] : points) {
      append_svg_element(out, "circle", {{"cx", svg_number(x)}, {"cy", svg_number(y)},
                                         {"r", "3.2"}, {"fill", fill}, {"stroke", background},
                                         {"stroke-width", "1.4"}});
    }
  }

  // Rounds count / 7 up, so at most seven labels plus the last are drawn: 20 positions give step
  // 3, hence indexes 0, 3 and so on to 18, then 19.
  const size_t step = std::max<size_t>((count + 6) / 7, 1);
  for (size_t i = 0; i < chart.labels.size(); ++i) {
    if (i % step != 0 && i + 1 != chart.labels.size()) continue;
    const double x = bar ? kLeft + slot * (static_cast<double>(i) + 0.5)
                         : (count < 2 ? 325.0 : x_of(i));
    const std::string label = escape_markup(chart.labels[i]);
    append_svg_element(out, "text", {{"x", svg_number(x)}, {"y", "230.0"},
                                     {"text-anchor", "middle"}, {"font-family", kFont},
                                     {"font-size", "10.5"}, {"fill", muted}},
                       &label);
  }
}

}  // namespace

std::string chart_series_colour(const ChartSeries& series, size_t s) {
  // After trimming, # plus three or six characters is taken as the colour; anything else gets the
  // palette colour for position s. series_colour escapes the result before it is used in markup.
  if (series.color) {
    const std::string_view c = trim_white_space(*series.color);
    if (c.starts_with("#") && (c.size() == 4 || c.size() == 7)) return std::string(c);
  }
  return std::string(card_palette_colour(s));
}

std::string chart_card_svg(const ChartCardData& chart, bool dark) {
  const ChartTheme& theme = dark ? kDark : kLight;
  std::string out;
  append_svg_frame(out, 620, 240, theme.background);
  if (chart.chart_type == ChartType::pie) append_pie(out, chart, theme);
  else append_plot(out, chart, theme);
  out += "</svg>";
  return out;
}

}  // namespace mirvane::core
