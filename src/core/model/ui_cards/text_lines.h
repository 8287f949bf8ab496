// A reply's text as lines, the way card blocks and choice detection read it.
#pragma once

#include <string_view>
#include <vector>

namespace mirvane::core {

// The text split at line feeds; a carriage return before a line feed is not
// part of its line, and a final line feed starts no further line.
std::vector<std::string_view> split_text_lines(std::string_view text);

// `s` without the Unicode white space it starts with.
std::string_view trim_white_space_start(std::string_view s);

}  // namespace mirvane::core
