// Whether a finished turn missed the agent's prompt cache and had to send
// its whole context again.
#pragma once

#include "core/model/threads/chat_item.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mirvane::core {

enum class CacheMissReason {
  // No timing known.
  cache_missed,
  // The turn began less than an hour after the previous one ended.
  cache_missed_after_idle,
  // An hour or more after.
  cache_expired,
  // The agent or model changed in between.
  agent_changed,
};

struct ContextDrop {
  std::uint64_t resent_tokens = 0;
  CacheMissReason miss_reason = CacheMissReason::cache_missed;
  // Seconds between the previous turn's end and this turn's start.
  std::uint64_t idle_secs = 0;

  bool operator==(const ContextDrop&) const = default;
};

// For the TurnEnd at `index`: the re-sent context, when its usage shows a
// cache miss against the previous turn of the same session (whose context
// held at least 20,000 tokens).
std::optional<ContextDrop> turn_context_drop(const std::vector<ChatItem>& items, std::size_t index);

}  // namespace mirvane::core
