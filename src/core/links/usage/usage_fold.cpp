/*
 * Adds each event to the record of its group, or appends it to `out_` when it starts one; `at_`
 * maps a group's key to its index there. Sorting waits for take(), since a late event can still
 * move a group's time back.
 */
#include "core/links/usage/usage_fold.h"

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>

namespace mirvane::core {

namespace {

// Rounds down where division rounds toward zero: -1 falls in slot -1, not in slot 0 with 899.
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

// The zero bytes keep "ab", "c" apart from "a", "bc". For a new group the index is recorded before
// the event is there, so the caller must append it at once.
UsageEvent *UsageFolder::group_of(const UsageEvent &e) {
  key_.clear();
  key_ += e.agent;
  key_ += '\0';
  key_ += e.model;
  key_ += '\0';
  key_ += e.session_id;
  key_ += '\0';
  key_ += std::to_string(slot_of(e.timestamp));
  auto [it, added] = at_.try_emplace(key_, out_.size());
  return added ? nullptr : &out_[it->second];
}

namespace {

void add_into(UsageEvent &sum, const UsageEvent &e) {
  sum.timestamp = std::min(sum.timestamp, e.timestamp);
  sum.uncached_input = add(sum.uncached_input, e.uncached_input);
  sum.cache_read = add(sum.cache_read, e.cache_read);
  sum.cache_write = add(sum.cache_write, e.cache_write);
  sum.output = add(sum.output, e.output);
}

} // namespace

void UsageFolder::add(const UsageEvent &e) {
  if (UsageEvent *sum = group_of(e))
    add_into(*sum, e);
  else
    out_.push_back(e);
}

void UsageFolder::add(UsageEvent &&e) {
  if (UsageEvent *sum = group_of(e))
    add_into(*sum, e);
  else
    out_.push_back(std::move(e));
}

std::vector<UsageEvent> UsageFolder::take() {
  std::vector<UsageEvent> out = std::move(out_);
  out_.clear();
  at_.clear();
  std::sort(out.begin(), out.end(),
            [](const UsageEvent &a, const UsageEvent &b) {
              return std::tie(a.timestamp, a.agent, a.model, a.session_id) <
                     std::tie(b.timestamp, b.agent, b.model, b.session_id);
            });
  return out;
}

std::vector<UsageEvent> fold_usage_events(std::vector<UsageEvent> events) {
  UsageFolder folder;
  for (UsageEvent &e : events)
    folder.add(std::move(e));
  return folder.take();
}

} // namespace mirvane::core
