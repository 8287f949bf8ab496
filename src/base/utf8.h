#pragma once

#include <string_view>

namespace mirvane::base {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// True for the characters with Unicode's White_Space property.
bool is_unicode_space(char32_t c);

// `s` without leading and trailing Unicode white space. Bytes that are not
// valid UTF-8 are never trimmed.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace mirvane::base
