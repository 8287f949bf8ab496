#include "core/links/usage/usage_fold.h"

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>

namespace mirvane::core {

namespace {

int64_t slot_of(int64_t t) {
  int64_t q = t / kUsageFoldSlot;
  if (t % kUsageFoldSlot < 0)
    --q;
  return q;
}

uint64_t add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b
             ? std::numeric_limits<uint64_t>::max()
             : a + b;
}

} // namespace

std::vector<UsageEvent> fold_usage_events(std::vector<UsageEvent> events) {
  std::vector<UsageEvent> out;
  std::unordered_map<std::string, size_t> at;
  std::string key;
  for (UsageEvent &e : events) {
    key.clear();
    key += e.agent;
    key += '\0';
    key += e.model;
    key += '\0';
    key += e.session_id;
    key += '\0';
    key += std::to_string(slot_of(e.timestamp));
    auto [it, fresh] = at.try_emplace(key, out.size());
    if (fresh) {
      out.push_back(std::move(e));
      continue;
    }
    UsageEvent &sum = out[it->second];
    sum.timestamp = std::min(sum.timestamp, e.timestamp);
    sum.uncached_input = add(sum.uncached_input, e.uncached_input);
    sum.cache_read = add(sum.cache_read, e.cache_read);
    sum.cache_write = add(sum.cache_write, e.cache_write);
    sum.output = add(sum.output, e.output);
  }
  std::sort(out.begin(), out.end(),
            [](const UsageEvent &a, const UsageEvent &b) {
              return std::tie(a.timestamp, a.agent, a.model, a.session_id) <
                     std::tie(b.timestamp, b.agent, b.model, b.session_id);
            });
  return out;
}

} // namespace mirvane::core
