// Token use from Claude Code's conversation logs (projects/**/*.jsonl).
// One model reply may be written in several records, and a forked session
// repeats its parent's replies in a new file.
#pragma once

#include "core/links/usage/usage_file_cache.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirvane::core {

// The events of one Claude Code log, one per reply, with each event's reply
// key (message id ":" request id; "" when the record has neither). A record
// that names the session it answered (`requestSessionId`, as a fork's
// copies of its parent's replies do) counts for that session.
CachedFileUsage read_claude_usage_file(std::FILE* file, const std::filesystem::path& path);

// True when `next` should take the place of `held` for the same reply: a
// larger-or-equal output, or a larger sum of the four counts.
bool claude_reply_replaces(const UsageEvent& held, const UsageEvent& next);

// True when `next`, the same reply found in another file, should take the
// place of `held`: it was written earlier, or at the same time with a
// larger output or sum. A copy equal to the held one leaves it in place.
bool claude_copy_replaces(const UsageEvent& held, const UsageEvent& next);

// Keeps one event per reply across the files of one scan (by
// claude_copy_replaces), in the order each reply was first seen; events
// without a reply key are always kept.
class ClaudeReplyMerge {
 public:
  // Room for about `expected` events.
  explicit ClaudeReplyMerge(size_t expected = 0) {
    events_.reserve(expected);
    at_.reserve(expected);
  }
  // `key` must stay valid until take().
  void add(UsageEvent event, std::string_view key);
  std::vector<UsageEvent> take() { return std::move(events_); }

  // Copies written later than the one kept make the kept events depend on
  // the window: a cut above a kept copy's time and at or below a later
  // copy's would count that later copy instead. The span (from, until] holds
  // every such cut; empty (from >= until) when there is none.
  int64_t shifting_from() const { return from_; }
  int64_t shifting_until() const { return until_; }

 private:
  void later_copy(int64_t kept, int64_t later);
  std::vector<UsageEvent> events_;
  std::unordered_map<std::string_view, size_t> at_;
  int64_t from_ = std::numeric_limits<int64_t>::max();
  int64_t until_ = std::numeric_limits<int64_t>::min();
};

}  // namespace mirvane::core
