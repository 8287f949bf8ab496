#pragma once

#include <string_view>
#include <vector>

namespace mirvane::core {

// The numbers of a comma-separated list such as the inside of "rgba(...)":
// each item trimmed of white space and read as a 32-bit decimal float
// (sign, digits, fraction, exponent, or "inf"/"infinity"/"nan" in any
// case). Items that do not read, empty ones included, are skipped.
std::vector<float> parse_number_list(std::string_view text);

}  // namespace mirvane::core
