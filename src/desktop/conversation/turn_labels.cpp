/*
 * Turns durations and cache misses into translated sentences. Each function picks a template by
 * size or reason and fills in numbers already formatted as text; the cache miss sentence reuses
 * the idle label.
 */
#include "desktop/conversation/turn_labels.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"

namespace mirvane::desktop {

std::string worked_label(std::optional<uint64_t> ms) {
  if (!ms) return std::string(core::i18n_translate("Worked"));
  // Adding 500 before the division rounds to the nearest second. Near the maximum the sum would
  // wrap around to a tiny value, so it is held at the limit.
  const uint64_t r = *ms >= UINT64_MAX - 500 ? UINT64_MAX : *ms + 500;
  const uint64_t s = r / 1000;
  if (r < 1000) return core::i18n_translate_fmt("Worked for {s}s", {{"s", "1"}});
  // The limits are tested on the rounded value: 59,500 ms becomes 60,000 and reads "1m 0s", not
  // "60s".
  if (r < 60000) return core::i18n_translate_fmt("Worked for {s}s", {{"s", std::to_string(s)}});
  if (r < 3600000) {
    return core::i18n_translate_fmt("Worked for {m}m {s}s", {{"m", std::to_string(r / 60000)},
                                                              {"s", std::to_string(s % 60)}});
  }
  // Seconds are dropped here: 7,260,000 ms gives s = 7260, and 7260 % 3600 / 60 = 1, hence "2h
  // 1m".
  return core::i18n_translate_fmt("Worked for {h}h {m}m", {{"h", std::to_string(r / 3600000)},
                                                            {"m", std::to_string(s % 3600 / 60)}});
}

// Cuts off instead of rounding: 3599 seconds are "59m idle".
std::string idle_label(uint64_t secs) {
  if (secs < 60) return core::i18n_translate_fmt("{s}s idle", {{"s", std::to_string(secs)}});
  if (secs < 3600) return core::i18n_translate_fmt("{m}m idle", {{"m", std::to_string(secs / 60)}});
  return core::i18n_translate_fmt("{h}h {m}m idle", {{"h", std::to_string(secs / 3600)},
                                                     {"m", std::to_string(secs % 3600 / 60)}});
}

std::string cache_miss_text(const core::ContextDrop& drop) {
  const std::string tokens = core::format_count_compact(drop.resent_tokens);
  const std::string idle = idle_label(drop.idle_secs);
  switch (drop.miss_reason) {
    case core::CacheMissReason::cache_missed:
      return core::i18n_translate_fmt(
          "This turn missed the cache: {tokens} tokens were sent again in full.",
          {{"tokens", tokens}});
    case core::CacheMissReason::cache_missed_after_idle:
      return core::i18n_translate_fmt(
          "This turn missed the cache ({idle} after the last one): {tokens} tokens were sent "
          "again in full.",
          {{"idle", idle}, {"tokens", tokens}});
    case core::CacheMissReason::cache_expired:
      return core::i18n_translate_fmt(
          "The cache had expired when this turn started ({idle} after the last one): {tokens} "
          "tokens were sent again in full.",
          {{"idle", idle}, {"tokens", tokens}});
    // Leaves the switch for the sentence after it, which thus also serves as the function's final
    // return.
    case core::CacheMissReason::agent_changed:
      break;
  }
  return core::i18n_translate_fmt(
      "The agent or model changed, so the cache was not used: {tokens} tokens were sent again "
      "in full.",
      {{"tokens", tokens}});
}

}  // namespace mirvane::desktop
