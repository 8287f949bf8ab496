/*
 * Derives usage events from stored chat threads by walking the items of each one in order. A
 * handoff changes which agent the following turns are charged to, and a turn end that carries
 * usage becomes an event under the agent current at that point. Model and session are fixed per
 * thread, so a handoff does not alter them.
 */
#include "core/links/usage/thread_turn_usage.h"

#include "core/links/usage/model_price.h"

#include <limits>

namespace mirvane::core {

namespace {

// Clamps instead of casting straight away, as a time above the int64 maximum would turn negative
// and fall below since.
int64_t as_seconds(uint64_t t) {
  return t > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
             ? std::numeric_limits<int64_t>::max()
             : static_cast<int64_t>(t);
}

}  // namespace

std::vector<UsageEvent> thread_turn_usage(const std::vector<Thread>& threads,
                                          const std::set<std::string>* skip, int64_t since) {
  std::vector<UsageEvent> out;
  for (const Thread& t : threads) {
    std::string agent = usage_agent_key(t.agent);
    std::string model = t.model && !t.model->empty() ? *t.model : "unknown";
    std::string session = "thread-" + std::to_string(t.id);
    for (const ChatItem& item : t.items) {
      if (const auto* h = std::get_if<HandoffItem>(&item.body)) {
        agent = usage_agent_key(h->to_agent);
        continue;
      }
      const auto* end = std::get_if<TurnEnd>(&item.body);
      if (!end || !end->usage) continue;
      // A turn without its own time takes the thread's last update.
      int64_t at = as_seconds(end->at.value_or(t.updated_at));
      if (at < since) continue;
      // Compared with the lower-case key from usage_agent_key, so the entries in skip need that
      // same form. A null or empty set skips nobody.
      if (skip && !skip->empty() && skip->contains(agent)) continue;
      const zorbel::TurnUsage& u = *end->usage;
      uint64_t write = u.cache_write.value_or(0);
      if (u.input == 0 && u.cache_read == 0 && write == 0 && u.output == 0) continue;
      out.push_back({at, agent, model, session, u.input, u.cache_read, write, u.output});
    }
  }
  return out;
}

}  // namespace mirvane::core
