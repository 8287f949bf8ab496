#include "core/links/usage/live_limits.h"

#include "base/net/asio_names.h"
#include "core/links/usage/antigravity_live_limits.h"
#include "core/links/usage/claude_live_limits.h"
#include "core/links/usage/codex_live_limits.h"
#include "core/links/usage/gemini_live_limits.h"
#include "core/links/usage/zari_live_limits.h"

#include <algorithm>
#include <chrono>

namespace mirvane::core {

namespace {

bool success(const ProviderLimits& p) { return p.status.kind == LimitStatus::Kind::Ok && !p.windows.empty(); }

ProviderLimits unavailable(const std::string& agent, std::string why) {
  return {agent, {}, LimitStatus::unavailable(std::move(why))};
}

}  // namespace

LiveLimitsContext LiveLimitsContext::process() {
  return {&LiveLimitsCache::shared(), [] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
          }};
}

const std::string& rate_limited_message() {
  // Never destroyed: usage refreshes on the runtime may still read it at exit.
  static const std::string* text =
      new std::string("Quota API is temporarily rate-limited \u2014 try again shortly");
  return *text;
}

std::optional<int64_t> live_limits_freshness(const std::string& agent) {
  if (agent == "codex") return 120;
  if (agent == "claude" || agent == "gemini" || agent == "antigravity") return 180;
  if (agent == "zari") return 90;
  return std::nullopt;
}

asio::awaitable<ProviderLimits> fetch_live_limits(std::string agent,
                                                  std::optional<std::vector<LimitWindow>> codex_limits,
                                                  bool force) {
  LiveLimitsContext ctx = LiveLimitsContext::process();
  auto limits = co_await fetch_live_limits(std::move(ctx), std::move(agent), std::move(codex_limits), force);
  co_return limits;
}

asio::awaitable<ProviderLimits> fetch_live_limits(LiveLimitsContext ctx, std::string agent,
                                                  std::optional<std::vector<LimitWindow>> codex_limits,
                                                  bool force) {
  const auto freshness = live_limits_freshness(agent);
  if (!freshness) co_return ProviderLimits{agent, {}, LimitStatus::unsupported()};
  const int64_t now = ctx.now();
  const auto entry = ctx.cache->get(agent);
  if (entry) {
    const bool backoff = entry->retry_after && now < *entry->retry_after;
    if (!force && entry->limits) {
      if (now - entry->fetched_at < *freshness || backoff) co_return *entry->limits;
    } else if (backoff) {
      if (entry->limits) co_return *entry->limits;
      co_return unavailable(agent, rate_limited_message());
    }
  }

  LiveReading reading;
  if (agent == "codex") reading = co_await fetch_codex_limits(now);
  else if (agent == "claude") reading = co_await fetch_claude_limits();
  else if (agent == "gemini") reading = co_await fetch_gemini_limits();
  else if (agent == "antigravity") reading = co_await fetch_antigravity_limits();
  else reading = co_await fetch_zari_limits();

  if (reading.rate_limited) {
    // The provider named its wait: no request before it, forced or not, and
    // the last good reading keeps its age.
    const int64_t wait = std::clamp<int64_t>(*reading.rate_limited, 30, 300);
    CachedProviderLimits backoff{now, now + wait, entry ? entry->limits : std::nullopt};
    ctx.cache->put(agent, backoff);
    if (backoff.limits) co_return *backoff.limits;
    co_return unavailable(agent, "Claude quota API is temporarily rate-limited \u2014 try again shortly");
  }

  ProviderLimits result{agent, std::move(reading.windows), LimitStatus::ok()};
  if (agent == "codex" && (reading.failure || result.windows.empty()) && codex_limits &&
      !codex_limits->empty()) {
    result.windows = std::move(*codex_limits);
  } else if (reading.failure) {
    result = unavailable(agent, std::move(*reading.failure));
  } else if (result.windows.empty() && agent == "codex") {
    result = unavailable(agent, "No active Codex rate-limit window");
  }
  if (success(result)) {
    ctx.cache->put(agent, CachedProviderLimits{now, std::nullopt, result});
    co_return result;
  }
  if (entry && entry->limits) co_return *entry->limits;
  co_return result;
}

}  // namespace mirvane::core
