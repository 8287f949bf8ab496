// UTF-8 helpers for text that comes from agents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbel {

// `s` with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);
// The largest character boundary of `s` at or below `at` (0 when none).
std::size_t utf8_floor_boundary(std::string_view s, std::size_t at);
// The first `n` characters (Unicode scalar values) of valid UTF-8 `s`.
std::string_view utf8_prefix_chars(std::string_view s, std::size_t n);

}  // namespace zorbel
