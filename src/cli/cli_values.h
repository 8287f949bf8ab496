// Value syntaxes shared by the command grammars.
#pragma once

#include "base/codec/value.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane::cli {

// A decimal float (sign, digits with optional fraction and exponent, ".5",
// "1.") or inf / infinity / nan in any letter case; nothing else.
std::optional<double> parse_number(std::string_view text);

// Unicode white space trimmed, then every "[" and "]" at either end, then an
// unsigned integer: "12", "[12]", " [[+12]] " give 12.
std::optional<uint64_t> parse_element_index(std::string_view text);

// A float as JSON: not finite is null.
base::codec::Value number_value(double d);

}  // namespace mirvane::cli
