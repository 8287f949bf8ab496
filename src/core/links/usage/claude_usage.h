// Token use from Claude Code's conversation logs (projects/**/*.jsonl).
// One model reply may be written in several records, and a forked session
// repeats its parent's replies in a new file.
#pragma once

#include "core/links/usage/usage_file_cache.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirvane::core {

// The events of one Claude Code log, one per reply, with each event's reply
// key (message id ":" request id; "" when the record has neither).
CachedFileUsage read_claude_usage_file(std::FILE* file, const std::filesystem::path& path);

// True when `next` should take the place of `held` for the same reply: a
// larger-or-equal output, or a larger sum of the four counts.
bool claude_reply_replaces(const UsageEvent& held, const UsageEvent& next);

// Keeps one event per reply across the files of one scan, in the order each
// reply was first seen; events without a reply key are always kept.
class ClaudeReplyMerge {
 public:
  void add(UsageEvent event, const std::string& key);
  std::vector<UsageEvent> take() { return std::move(events_); }

 private:
  std::vector<UsageEvent> events_;
  std::unordered_map<std::string, size_t> at_;
};

}  // namespace mirvane::core
