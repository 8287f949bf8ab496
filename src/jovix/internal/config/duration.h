// Duration texts such as "24h", "90m", "1h30m" or "1.5s": one or more
// decimal numbers, each with an optional fraction and a unit (ns, us, µs,
// ms, s, m, h), written together, with an optional leading sign. "0" alone
// needs no unit.
#pragma once

#include "base/result.h"

#include <chrono>
#include <string_view>

namespace jovix::config {

// The duration `text` stands for, or an error naming the text when it is
// malformed or does not fit in 64-bit nanoseconds.
mirvane::base::Result<std::chrono::nanoseconds> parse_duration(std::string_view text);

}  // namespace jovix::config
