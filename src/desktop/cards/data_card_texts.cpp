/*
 * Prepares the plain texts shown with charts and maps. Each function builds a new list from the
 * card's data and keeps its order, so nothing is stored between draws.
 */
#include "desktop/cards/data_card_texts.h"

#include "core/model/ui_cards/chart_svg.h"
#include "core/model/white_space.h"

#include <cmath>

#include <fmt/format.h>

namespace mirvane::desktop {

namespace {

constexpr std::size_t kListedMarkers = 6;

bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

}  // namespace

std::vector<std::string> thin_axis_labels(const std::vector<std::string>& labels) {
  const std::size_t n = labels.size();
  // Adding 7 before dividing rounds up: 9 labels give step 2 and 20 give step 3. The lower bound
  // of 1 keeps the step usable as a divisor.
  const std::size_t step = std::max<std::size_t>((n + 7) / 8, 1);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % step == 0 || i + 1 == n) out.push_back(labels[i]);
  }
  return out;
}

std::vector<LegendEntry> chart_legend(const core::ChartCardData& chart) {
  std::vector<LegendEntry> out;
  for (std::size_t k = 0; k < chart.series.size(); ++k) {
    const auto& s = chart.series[k];
    LegendEntry e;
    e.colour = core::chart_series_colour(s, k);
    e.text = s.name;
    // The empty check must come first, because reading the last value of an empty list is
    // undefined.
    if (!s.values.empty() && std::isfinite(s.values.back()))
      e.text += fmt::format(" ({:.1f}{})", s.values.back(), chart.unit);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<MarkerRow> map_marker_rows(const core::MapCardData& map, std::string_view map_page) {
  std::vector<MarkerRow> out;
  for (std::size_t i = 0; i < map.markers.size() && i < kListedMarkers; ++i) {
    const auto& m = map.markers[i];
    MarkerRow row;
    row.number = std::to_string(i + 1);
    row.name = blank(m.label) ? "Location " + row.number : m.label;
    if (!blank(m.description)) row.description = "\xC2\xB7 " + m.description;
    row.position = fmt::format("{:.4f}, {:.4f}", m.lat, m.lng);
    // The link carries five decimals and the shown position four, so 48.13743 reads 48.1374 on the
    // card but stays finer in the link.
    row.link = fmt::format("{}/?mlat={:.5f}&mlon={:.5f}#map=15/{:.5f}/{:.5f}", map_page, m.lat,
                           m.lng, m.lat, m.lng);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace mirvane::desktop
