// Thread ids as a user types them: the decimal text of an unsigned 64-bit
// integer, one leading "+" allowed, leading zeros allowed, nothing else.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirvane::core {

// The value, or none for any other text (empty, a lone "+", a sign "-",
// blanks, other characters, a value past 2^64 - 1).
std::optional<std::uint64_t> thread_id_from_text(std::string_view text);

// The same, failing with "<text> is not a thread id (see `mirvane threads`)".
base::Result<std::uint64_t> parse_thread_id(std::string_view text);

}  // namespace mirvane::core
