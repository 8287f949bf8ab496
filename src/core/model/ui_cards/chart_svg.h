// A chart card drawn as a self-contained 620 by 240 SVG document: value
// grid and ticks, the series and the category labels, or a ring with its
// legend for a pie. Pure.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <string>

namespace mirvane::core {

// The colour series `s` is drawn in: its own colour when, trimmed, it reads
// #abc or #aabbcc, else palette colour s. The chart's legends use it too.
std::string chart_series_colour(const ChartSeries& series, size_t s);

// Never fails: a chart without series still gets its frame (and grid).
std::string chart_card_svg(const ChartCardData& chart, bool dark);

}  // namespace mirvane::core
