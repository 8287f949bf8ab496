// A chart card drawn as a self-contained 620 by 240 SVG document: value
// grid and ticks, the series and the category labels, or a ring with its
// legend for a pie. Pure.
#pragma once

#include "core/ui_cards/ui_card.h"

#include <string>

namespace mirvane::core {

// Never fails: a chart without series still gets its frame (and grid).
std::string chart_card_svg(const ChartCardData& chart, bool dark);

}  // namespace mirvane::core
