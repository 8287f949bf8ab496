// A map card drawn as a schematic 620 by 220 SVG document: a faint grid,
// routes as dashed lines and numbered markers with label boxes, placed by
// a linear fit of the card's own positions. No tiles, no projection. Pure.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <string>

namespace mirvane::core {

// Never fails: an empty map still gets its frame and grid.
std::string map_card_svg(const MapCardData& map, bool dark);

}  // namespace mirvane::core
