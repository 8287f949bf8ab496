// Usage events summed per agent, model, session and quarter hour, for
// callers that need figures rather than every reply: tokens and costs by day
// or hour in any time zone (zones are whole quarter hours apart), by agent
// and model, and the count of sessions stay as the events give them, in far
// fewer records.
#pragma once

#include "core/links/usage/usage_records.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirvane::core {

inline constexpr int64_t kUsageFoldSlot = 900;

// One event per (agent, model, session, quarter hour of the Unix clock)
// holding the sums of the four counts (saturating) and the time of the
// group's earliest event; ordered by that time, then agent, model, session.
std::vector<UsageEvent> fold_usage_events(std::vector<UsageEvent> events);

// The same fold, one event at a time.
class UsageFolder {
 public:
  void add(const UsageEvent& e);
  void add(UsageEvent&& e);
  // The folded events in the order above; the folder is empty again.
  std::vector<UsageEvent> take();

 private:
  // The sum of `e`'s group; null when `e` starts one (which then goes at
  // the end of `out_`).
  UsageEvent* group_of(const UsageEvent& e);
  std::vector<UsageEvent> out_;
  std::unordered_map<std::string, size_t> at_;
  std::string key_;
};

} // namespace mirvane::core
