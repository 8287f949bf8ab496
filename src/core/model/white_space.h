// Trimming by the Unicode White_Space property (U+0009-U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000) on UTF-8 text.
#pragma once

#include <string_view>

namespace mirvane::core {

std::string_view trim_white_space(std::string_view s);

// The byte length of the white-space character that `s` starts with; 0 when
// it starts with anything else or is empty.
size_t white_space_len(std::string_view s);

}  // namespace mirvane::core
