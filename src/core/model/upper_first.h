// The first character of a UTF-8 text in upper case (its full mapping, so
// "ß" becomes "SS"), the rest unchanged.
#pragma once

#include <string>
#include <string_view>

namespace mirvane::core {

// An ill-formed first byte is kept as it is.
std::string upper_first(std::string_view text);

}  // namespace mirvane::core
