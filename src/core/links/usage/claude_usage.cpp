#include "core/links/usage/claude_usage.h"

#include "core/links/usage/usage_scan_io.h"

#include <algorithm>
#include <limits>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

uint64_t saturating_sum(const UsageEvent& e) {
  uint64_t sum = 0;
  for (uint64_t v : {e.uncached_input, e.cache_read, e.cache_write, e.output}) {
    if (sum > std::numeric_limits<uint64_t>::max() - v) return std::numeric_limits<uint64_t>::max();
    sum += v;
  }
  return sum;
}

}  // namespace

bool claude_reply_replaces(const UsageEvent& held, const UsageEvent& next) {
  return next.output >= held.output || saturating_sum(next) > saturating_sum(held);
}

bool claude_copy_replaces(const UsageEvent& held, const UsageEvent& next) {
  if (next.timestamp != held.timestamp) return next.timestamp < held.timestamp;
  return next.output > held.output || saturating_sum(next) > saturating_sum(held);
}

void ClaudeReplyMerge::add(UsageEvent event, std::string_view key) {
  if (key.empty()) {
    events_.push_back(std::move(event));
    return;
  }
  auto [it, fresh] = at_.try_emplace(key, events_.size());
  if (fresh) {
    events_.push_back(std::move(event));
    return;
  }
  UsageEvent& held = events_[it->second];
  if (claude_copy_replaces(held, event)) {
    later_copy(event.timestamp, held.timestamp);
    held = std::move(event);
  } else {
    later_copy(held.timestamp, event.timestamp);
  }
}

void ClaudeReplyMerge::later_copy(int64_t kept, int64_t later) {
  if (later <= kept) return;
  from_ = std::min(from_, kept);
  until_ = std::max(until_, later);
}

CachedFileUsage read_claude_usage_file(std::FILE* file, const std::filesystem::path& path) {
  const std::string stem = usage_file_stem(path);
  std::vector<UsageEvent> loose;
  std::vector<UsageEvent> keyed;
  std::vector<std::string> keys;
  std::unordered_map<std::string, size_t> at;

  JsonlLineReader reader(file);
  std::string line;
  while (reader.next(line) == JsonlLineReader::Step::Line) {
    if (line.find("\"usage\"") == std::string::npos) continue;
    auto parsed = codec::parse(line);
    if (!parsed.ok()) continue;
    const codec::Value& rec = *parsed;
    const std::string* type = usage_text(&rec, "type");
    if (!type || *type != "assistant") continue;
    const codec::Value* message = usage_member(&rec, "message");
    const codec::Value* usage = usage_member(message, "usage");
    if (!usage || !usage->is_object()) continue;
    auto ts = read_usage_timestamp(rec.find("timestamp"));
    if (!ts || *ts < 0) continue;

    UsageEvent ev;
    ev.timestamp = *ts;
    ev.agent = "claude";
    const std::string* model = usage_text(message, "model");
    ev.model = model && !model->empty() && (*model)[0] != '<' ? *model : "claude-sonnet-4-6";
    ev.uncached_input = usage_count(usage->find("input_tokens"));
    ev.cache_read = usage_count(usage->find("cache_read_input_tokens"));
    ev.cache_write = usage_count(usage->find("cache_creation_input_tokens"));
    ev.output = usage_count(usage->find("output_tokens"));
    if (ev.uncached_input == 0 && ev.cache_read == 0 && ev.cache_write == 0 && ev.output == 0) continue;
    const std::string* session = usage_text(&rec, "sessionId");
    ev.session_id = session ? *session : stem;
    // A forked or resumed session copies its parent's records and names
    // the session whose request they answered: the reply stays with it.
    if (const std::string* origin = usage_text(&rec, "requestSessionId"); origin && !origin->empty())
      ev.session_id = *origin;

    const std::string* msg_id = usage_text(message, "id");
    const std::string* req_id = usage_text(&rec, "requestId");
    if ((!msg_id || msg_id->empty()) && (!req_id || req_id->empty())) {
      loose.push_back(std::move(ev));
      continue;
    }
    std::string key = (msg_id ? *msg_id : std::string()) + ":" + (req_id ? *req_id : std::string());
    auto [it, fresh] = at.try_emplace(key, keyed.size());
    if (fresh) {
      keyed.push_back(std::move(ev));
      keys.push_back(std::move(key));
    } else if (claude_reply_replaces(keyed[it->second], ev)) {
      keyed[it->second] = std::move(ev);
    }
  }

  CachedFileUsage out;
  out.reply_keys.assign(loose.size(), std::string());
  out.events = std::move(loose);
  for (size_t i = 0; i < keyed.size(); ++i) {
    out.events.push_back(std::move(keyed[i]));
    out.reply_keys.push_back(std::move(keys[i]));
  }
  return out;
}

}  // namespace mirvane::core
