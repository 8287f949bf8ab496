// Cutting UTF-8 text by characters (Unicode scalar values).
#pragma once

#include <cstddef>
#include <string_view>

namespace mirvane::desktop {

// The byte length of the first `chars` characters of `text` (all of it
// when shorter); a malformed byte counts as one character.
size_t char_prefix_end(std::string_view text, size_t chars);

}  // namespace mirvane::desktop
