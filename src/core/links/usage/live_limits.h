// The live-limit refresh: for one agent kind, the rate-limit windows its
// provider reports now, through the freshness cache, the back-off after a
// rate-limited answer and the fall-back to the last good reading.
#pragma once

#include "core/links/usage/live_limits_cache.h"
#include "core/links/usage/usage_records.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// What one provider section found: windows (possibly none), a failure text
// for the user, or (Claude only) a rate-limited answer with its
// "retry-after" seconds.
struct LiveReading {
  std::vector<LimitWindow> windows;
  std::optional<std::string> failure;
  std::optional<int64_t> rate_limited;

  static LiveReading fail(std::string text) { return {{}, std::move(text), std::nullopt}; }
};

// The cache and clock a refresh uses; the process's own by default.
struct LiveLimitsContext {
  LiveLimitsCache* cache = nullptr;
  std::function<int64_t()> now;

  static LiveLimitsContext process();
};

// "Quota API is temporarily rate-limited — try again shortly".
const std::string& rate_limited_message();

// The freshness window of a known kind in seconds; none for the others.
std::optional<int64_t> live_limits_freshness(const std::string& agent);

// Never fails: every problem is a status. `codex_limits` serves only
// "codex": the windows of Codex's own session logs.
boost::asio::awaitable<ProviderLimits> fetch_live_limits(
    std::string agent, std::optional<std::vector<LimitWindow>> codex_limits, bool force);
boost::asio::awaitable<ProviderLimits> fetch_live_limits(
    LiveLimitsContext ctx, std::string agent, std::optional<std::vector<LimitWindow>> codex_limits,
    bool force);

}  // namespace mirvane::core
