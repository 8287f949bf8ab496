// The short texts that tell how long a turn worked, how long a
// conversation sat idle and why a turn had to resend its whole context.
// Pure functions; every text is translated.
#pragma once

#include "core/model/threads/cache_miss.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::desktop {

// "Worked for 3s", "Worked for 2m 5s", "Worked for 1h 4m"; "Worked" without
// a duration. Rounded to the nearest second, never "0s".
std::string worked_label(std::optional<uint64_t> ms);

// "42s idle", "5m idle", "25h 1m idle".
std::string idle_label(uint64_t secs);

// The sentence of the usage card for a turn that resent `drop.resent_tokens`
// tokens.
std::string cache_miss_text(const core::ContextDrop& drop);

}  // namespace mirvane::desktop
