#pragma once

#include <string_view>

namespace mirvane::base {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace mirvane::base
