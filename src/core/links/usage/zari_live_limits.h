// Zari Build's live credit quota: `zari usage --json`, else the billing
// object Zari Build last wrote into its own log.
#pragma once

#include "base/codec/value.h"
#include "core/links/usage/live_limits.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <vector>

namespace mirvane::core {

// At most one window: the current credit period of a billing object.
std::vector<LimitWindow> zari_billing_windows(const base::codec::Value& billing);

// Blocking. Of every billing line that gives a window in every Zari home's
// logs/unified.jsonl (its last 4 MiB), the one with the newest "ts"; on a
// tie the later line, a later home's after an earlier one's. None when no
// line gives a window.
std::optional<std::vector<LimitWindow>> zari_log_limits(const std::filesystem::path& home,
                                                        const std::filesystem::path& agent_homes);

boost::asio::awaitable<LiveReading> fetch_zari_limits();

}  // namespace mirvane::core
