/*
 * Turns one usage document into token events, and lists the folders where such data may lie. A
 * turn is counted from its per-model table if it has one, else from its own counters; the session
 * totals serve only when there are no turns, so that the same tokens are not counted twice. Both
 * ways end in `push`, which drops empty counts and parts cached input from the rest.
 */
#include "core/links/usage/zari_usage.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "core/links/usage/usage_scan_io.h"
#include "platform/env/env.h"

#include <algorithm>
#include <cstdlib>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

// Here `input` still includes `cached`; push takes the one from the other.
struct Counters {
  uint64_t input = 0, cached = 0, created = 0, output = 0;
};

Counters read_counters(const codec::Value* v) {
  Counters c;
  c.input = usage_count(usage_member(v, "inputTokens"));
  // Held to the input count so that the unsigned `input - cached` in push cannot wrap: 100 input
  // with 250 cached gives 100 cached and 0 uncached.
  c.cached = std::min(usage_count(usage_member(v, "cachedReadTokens")), c.input);
  c.created = usage_count(usage_member(v, "cacheCreationTokens"));
  c.output = usage_count(usage_member(v, "outputTokens"));
  return c;
}

void push(std::vector<UsageEvent>& out, const Counters& c, std::string model, const std::string& session,
          int64_t ts) {
  // `cached` needs no test of its own, since it is 0 whenever `input` is 0.
  if (c.input == 0 && c.created == 0 && c.output == 0) return;
  out.push_back({ts, "zari", std::move(model), session, c.input - c.cached, c.cached, c.created, c.output});
}

void per_model(std::vector<UsageEvent>& out, const codec::Value& usage, const std::string& session, int64_t ts) {
  // A negative time drops the whole table, while 0, the fallback for an unknown time, is kept.
  if (ts < 0) return;
  for (const auto& m : usage.as_object()) push(out, read_counters(&m.value), m.key, session, ts);
}

}  // namespace

std::vector<fs::path> zari_home_dirs(const fs::path& home, const fs::path& agent_homes) {
  std::vector<fs::path> out;
  if (auto z = platform::env("ZARI_HOME")) {
    // Trimming serves the blank test only; the path keeps the value as it was set.
    if (base::is_valid_utf8(*z) && !base::trim_unicode_space(*z).empty()) out.emplace_back(*z);
  }
  out.push_back(home / ".zari");
  out.push_back(agent_homes / "zari");
  return out;
}

CachedFileUsage read_zari_usage_file(std::FILE* file, const fs::path& path) {
  CachedFileUsage out;
  auto text = read_whole_capped(file);
  if (!text) return out;
  auto doc = codec::parse(*text);
  if (!doc.ok()) return out;
  const std::string* sid = usage_text(&*doc, "sessionId");
  std::string folder = path.parent_path().filename().string();
  // Without a sessionId the file's folder names the session: .../ses-4/usage.json gives "ses-4".
  const std::string session = sid ? *sid : folder.empty() ? folder : usage_file_stem(folder + ".");
  const int64_t t0 = read_usage_timestamp(usage_member(&*doc, "updatedAt")).value_or(0);

  const codec::Value* turns = usage_member(&*doc, "turns");
  if (turns && turns->is_array() && !turns->as_array().empty()) {
    for (const codec::Value& turn : turns->as_array()) {
      const int64_t ts = read_usage_timestamp(usage_member(&turn, "endedAt")).value_or(t0);
      const codec::Value* mu = usage_member(&turn, "modelUsage");
      // Even an empty `modelUsage` object replaces the turn's own counters.
      if (mu && mu->is_object()) {
        per_model(out.events, *mu, session, ts);
        continue;
      }
      if (ts < 0) continue;
      const std::string* model = usage_text(&turn, "primaryModelId");
      // An empty primaryModelId is kept as an empty name; only a missing one or one that is not a
      // string becomes "zari".
      push(out.events, read_counters(&turn), model ? *model : "zari", session, ts);
    }
    return out;
  }
  const codec::Value* mu = usage_member(usage_member(&*doc, "session"), "modelUsage");
  if (mu && mu->is_object()) per_model(out.events, *mu, session, t0);
  return out;
}

}  // namespace mirvane::core
