// Compact numbers with a unit suffix ("1.5k", "12M").
#pragma once

#include <string>
#include <string_view>

namespace mirvane::core {

// x, already scaled, with one decimal below 10 and none from 10 (round to
// nearest, a tie to the even digit; not a number as from 10), every
// trailing ".0" removed, then `suffix`.
std::string compact_number_text(double x, std::string_view suffix);

}  // namespace mirvane::core
