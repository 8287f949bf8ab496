// The texts and links under a chart or map card's picture: thinned axis
// labels, legend entries, the listed markers and their map links.
#pragma once

#include "core/model/ui_cards/map_settings.h"
#include "core/model/ui_cards/ui_card.h"

#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// Every step-th label (step: count / 8 rounded up) and the last, in order.
std::vector<std::string> thin_axis_labels(const std::vector<std::string>& labels);

struct LegendEntry {
  std::string colour;  // the series' colour as the picture draws it
  std::string text;    // "name (12.5unit)" when its last value is finite, else the name
};
std::vector<LegendEntry> chart_legend(const core::ChartCardData& chart);


struct MarkerRow {
  std::string number;       // "1"
  std::string name;         // the label, else "Location 1"
  std::string description;  // "· text", or empty
  std::string position;     // "48.1374, 11.5755"
  std::string link;         // <map page>/?mlat=..&mlon=..#map=15/../..
};
// The first six markers.
std::vector<MarkerRow> map_marker_rows(const core::MapCardData& map,
                                       std::string_view map_page = core::kDefaultMapPage);

}  // namespace mirvane::desktop
