#include "core/links/usage/google_usage.h"

#include "base/codec/codec.h"
#include "core/links/usage/usage_scan_io.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

// One Gemini message's event, when it counts.
std::optional<UsageEvent> gemini_message(const codec::Value& m, const std::string& session) {
  const std::string* type = usage_text(&m, "type");
  if (!type || *type != "gemini") return std::nullopt;
  const codec::Value* tokens = m.find("tokens");
  if (!tokens || !tokens->is_object()) return std::nullopt;
  auto ts = read_usage_timestamp(m.find("timestamp"));
  if (!ts) return std::nullopt;
  uint64_t input = usage_count(tokens->find("input"));
  uint64_t cached = std::min(usage_count(tokens->find("cached")), input);
  uint64_t out = usage_count(tokens->find("output"));
  uint64_t thoughts = usage_count(tokens->find("thoughts"));
  out = out > std::numeric_limits<uint64_t>::max() - thoughts ? std::numeric_limits<uint64_t>::max() : out + thoughts;
  if (input == 0 && out == 0) return std::nullopt;
  const std::string* model = usage_text(&m, "model");
  return UsageEvent{*ts, "gemini", model && !model->empty() ? *model : "gemini-2.5-pro", session,
                    input - cached, cached, 0, out};
}

CachedFileUsage gemini_document(std::FILE* file, const fs::path& path) {
  CachedFileUsage out;
  auto text = read_whole_capped(file);
  if (!text) return out;
  auto doc = codec::parse(*text);
  if (!doc.ok()) return out;
  const std::string* sid = usage_text(&*doc, "sessionId");
  const std::string session = sid ? *sid : path.filename().string();
  const codec::Value* messages = usage_member(&*doc, "messages");
  if (!messages || !messages->is_array()) return out;
  for (const codec::Value& m : messages->as_array())
    if (auto e = gemini_message(m, session)) out.events.push_back(std::move(*e));
  return out;
}

CachedFileUsage gemini_log(std::FILE* file, const fs::path& path) {
  std::optional<std::string> session;
  std::vector<codec::Value> messages;  // the latest line of each message, in first-seen order
  std::unordered_map<std::string, size_t> at;
  JsonlLineReader reader(file);
  std::string line;
  while (reader.next(line) == JsonlLineReader::Step::Line) {
    auto v = codec::parse(line);
    if (!v.ok() || !v->is_object()) continue;
    if (!session) {
      if (const std::string* sid = usage_text(&*v, "sessionId")) {
        session = *sid;
        continue;
      }
    }
    if (!usage_text(&*v, "type")) continue;  // "$set" and other bookkeeping lines
    const std::string* id = usage_text(&*v, "id");
    if (!id) {
      messages.push_back(std::move(*v));
      continue;
    }
    auto [it, fresh] = at.try_emplace(*id, messages.size());
    if (fresh) messages.push_back(std::move(*v));
    else messages[it->second] = std::move(*v);
  }
  const std::string sid = session ? *session : path.filename().string();
  CachedFileUsage out;
  for (const codec::Value& m : messages)
    if (auto e = gemini_message(m, sid)) out.events.push_back(std::move(*e));
  return out;
}

}  // namespace

std::string antigravity_conversation(const fs::path& transcript) {
  fs::path folder = transcript.parent_path().parent_path().parent_path();
  std::string name = folder.filename().string();
  return name.empty() ? name : usage_file_stem(name + ".");  // a trailing dot keeps the whole name
}

CachedFileUsage read_antigravity_usage_file(std::FILE* file, const fs::path& path) {
  CachedFileUsage out;
  const std::string session = antigravity_conversation(path);
  JsonlLineReader reader(file);
  std::string line;
  while (reader.next(line) == JsonlLineReader::Step::Line) {
    if (line.find("\"input_tokens\"") == std::string::npos && line.find("\"output_tokens\"") == std::string::npos)
      continue;
    auto v = codec::parse(line);
    if (!v.ok() || !v->is_object()) continue;
    const codec::Value* created = v->find("created_at");
    auto ts = read_usage_timestamp(created ? created : v->find("timestamp"));
    if (!ts || *ts < 0) continue;
    UsageEvent e;
    e.timestamp = *ts;
    e.agent = "antigravity";
    e.session_id = session;
    e.uncached_input = usage_count(v->find("input_tokens"));
    e.cache_read = usage_count(v->find("cache_read_tokens"));
    e.cache_write = usage_count(v->find("cache_write_tokens"));
    e.output = usage_count(v->find("output_tokens"));
    if (e.uncached_input == 0 && e.cache_read == 0 && e.cache_write == 0 && e.output == 0) continue;
    const std::string* model = usage_text(&*v, "model");
    e.model = model && !model->empty() ? *model : "antigravity";
    out.events.push_back(std::move(e));
  }
  return out;
}

CachedFileUsage read_gemini_usage_file(std::FILE* file, const fs::path& path) {
  return path.extension() == ".jsonl" ? gemini_log(file, path) : gemini_document(file, path);
}

}  // namespace mirvane::core
