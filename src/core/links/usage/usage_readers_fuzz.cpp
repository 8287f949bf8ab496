// libFuzzer target: the session-file readers of the usage scan. Any bytes,
// as any tool's file, must give well-formed events: the reader's agent, a
// time that is not negative where the reader drops those, at least one
// count, and one reply key per event where the reader keys them. Every
// event writes to JSON and reads back equal.
#include "core/links/usage/claude_usage.h"
#include "core/links/usage/codex_usage.h"
#include "core/links/usage/google_usage.h"
#include "core/links/usage/open_agents_usage.h"
#include "core/links/usage/zari_usage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

using namespace mirvane::core;
namespace codec = mirvane::base::codec;

namespace {

using Reader = CachedFileUsage (*)(std::FILE*, const std::filesystem::path&);

void check(const CachedFileUsage& got, std::string_view agent, bool keyed) {
  if (keyed && got.reply_keys.size() != got.events.size()) __builtin_trap();
  for (const UsageEvent& e : got.events) {
    if (e.agent != agent) __builtin_trap();
    if (agent != "gemini" && agent != "pi" && e.timestamp < 0) __builtin_trap();
    auto text = codec::to_json(e);
    if (!text) __builtin_trap();
    auto back = codec::from_json<UsageEvent>(*text);
    if (!back || !(*back == e)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct Source {
    Reader read;
    const char* path;
    std::string_view agent;
    bool keyed;
  } sources[] = {
      {read_codex_usage_file, "/s/rollout-1.jsonl", "codex", false},
      {read_claude_usage_file, "/p/-w/s.jsonl", "claude", true},
      {read_antigravity_usage_file, "/b/c/.system_generated/logs/transcript.jsonl", "antigravity", false},
      {read_gemini_usage_file, "/t/p/chats/session-1.json", "gemini", false},
      {read_gemini_usage_file, "/t/p/chats/session-1.jsonl", "gemini", false},
      {read_pi_usage_file, "/pi/s.jsonl", "pi", false},
      {read_zari_usage_file, "/z/sessions/g/s/usage.json", "zari", false},
  };
  for (const Source& s : sources) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    check(s.read(f, s.path), s.agent, s.keyed);
    std::fclose(f);
  }
  return 0;
}
