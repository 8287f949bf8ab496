/*
 * Compares a finished turn's token usage with the context size of the nearest earlier turn end.
 * The backward walk finds that turn and notes any handoff on the way; the token tests decide
 * whether there is a drop, and the timestamps only choose its reason and idle time.
 */
#include "core/model/threads/cache_miss.h"

namespace mirvane::core {

std::optional<ContextDrop> turn_context_drop(const std::vector<ChatItem>& items, std::size_t index) {
  if (index == 0 || index >= items.size()) return std::nullopt;
  auto* end = items[index].get<TurnEnd>();
  if (!end || !end->usage) return std::nullopt;
  const TurnEnd* prev = nullptr;
  bool agent_changed = false;
  for (std::size_t i = index; i-- > 0;) {
    if (auto* u = items[i].get<UserMessage>(); u && u->fresh) return std::nullopt;
    if (items[i].is<HandoffItem>()) agent_changed = true;
    if ((prev = items[i].get<TurnEnd>())) break;
  }
  if (!prev || !prev->usage || !prev->usage->context || *prev->usage->context < 20000) {
    return std::nullopt;
  }
  const std::uint64_t p = *prev->usage->context;
  const auto& u = *end->usage;
  ContextDrop drop;
  // With a previous context of 50,000, a reported cache write counts from 30,000 up; without one,
  // cache reads must stay below 15,000.
  if (u.cache_write) {
    if (*u.cache_write * 10 < p * 6) return std::nullopt;
    drop.resent_tokens = *u.cache_write;
  } else {
    if (u.cache_read * 10 >= p * 3) return std::nullopt;
    drop.resent_tokens = u.input;
  }
  if (end->at && prev->at) {
    std::uint64_t took = end->ms ? *end->ms / 1000 : 0;
    // A turn ending at 5000 that took 20,000 ms started at 4980. Both subtractions stop at 0, as
    // the unsigned values would wrap.
    std::uint64_t start = *end->at > took ? *end->at - took : 0;
    drop.idle_secs = start > *prev->at ? start - *prev->at : 0;
    // An idle hour outranks an agent change.
    drop.miss_reason = drop.idle_secs >= 3600 ? CacheMissReason::cache_expired
                       : agent_changed        ? CacheMissReason::agent_changed
                                              : CacheMissReason::cache_missed_after_idle;
  } else {
    drop.miss_reason = agent_changed ? CacheMissReason::agent_changed : CacheMissReason::cache_missed;
  }
  return drop;
}

}  // namespace mirvane::core
