// Letter case by Unicode's rules.
#pragma once

#include <string>
#include <string_view>

namespace mirvane::base {

// Full Unicode lower-casing, with no locale's rules ("İ" becomes "i̇").
std::string unicode_lower(std::string_view s);
// Unicode alphabetic or numeric.
bool unicode_is_alnum(char32_t c);
// Full Unicode upper-casing, with no locale's rules ("ß" becomes "SS").
std::string unicode_upper(std::string_view s);

}  // namespace mirvane::base
