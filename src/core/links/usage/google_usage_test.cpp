#include "core/links/usage/google_usage.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

CachedFileUsage read_with(CachedFileUsage (*reader)(std::FILE*, const std::filesystem::path&),
                          const std::string& text, const char* path) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  CachedFileUsage got = reader(f, path);
  std::fclose(f);
  return got;
}

constexpr const char* kTranscript = "/h/.gemini/antigravity/brain/conv-9/.system_generated/logs/transcript.jsonl";

TEST(AntigravityUsage, TranscriptLines) {
  struct Case {
    const char* name;
    const char* line;
    std::optional<UsageEvent> want;
  } cases[] = {
      {"all counts",
       R"({"created_at":"2026-12-01T10:00:02Z","model":"gemini-3-pro","input_tokens":100,"cache_read_tokens":40,"cache_write_tokens":5,"output_tokens":10})",
       UsageEvent{1796119202, "antigravity", "gemini-3-pro", "conv-9", 100, 40, 5, 10}},
      {"time from timestamp, default model",
       R"({"timestamp":1796119202000,"model":"","output_tokens":3})",
       UsageEvent{1796119202, "antigravity", "antigravity", "conv-9", 0, 0, 0, 3}},
      {"created_at null is no time", R"({"created_at":null,"timestamp":1796119202,"output_tokens":3})", std::nullopt},
      {"zone-less time", R"({"created_at":"2026-12-01T10:00:02","output_tokens":3})", std::nullopt},
      {"negative time", R"({"created_at":-1,"output_tokens":3})", std::nullopt},
      {"fractional and negative counts", R"({"created_at":5,"input_tokens":12.0,"output_tokens":-3})", std::nullopt},
      {"all zero", R"({"created_at":5,"input_tokens":0})", std::nullopt},
      {"not JSON", R"({"created_at":5,"input_tokens":3)", std::nullopt},
      {"no quoted key", R"({"created_at":5,"tokens":{"input_tokens_x":3}, "note": "input_tokens"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_with(read_antigravity_usage_file, std::string(c.line) + "\n", kTranscript);
    if (c.want) {
      ASSERT_EQ(got.events.size(), 1u);
      EXPECT_EQ(got.events[0], *c.want);
    } else {
      EXPECT_TRUE(got.events.empty());
    }
  }
}

constexpr const char* kGeminiDoc = R"({"sessionId":"g-1","projectHash":"abc","messages":[
  {"id":"1","timestamp":"2026-12-01T10:00:00.000Z","type":"user","content":"hi","tokens":{"input":5,"output":5}},
  {"id":"2","timestamp":"2026-12-01T10:00:02.000Z","type":"gemini","content":"ok","model":"gemini-2.5-flash",
   "tokens":{"input":100,"output":10,"cached":150,"thoughts":5,"tool":0,"total":115}},
  {"id":"3","timestamp":"2026-12-01T10:00:03.000Z","type":"gemini","tokens":{"input":0,"output":0,"cached":50}},
  {"id":"4","timestamp":"2026-12-01T10:00:04","type":"gemini","tokens":{"input":1,"output":1}},
  {"id":"5","timestamp":1796119205,"type":"gemini","tokens":"lots"},
  {"id":"6","timestamp":1796119206,"type":"gemini","model":"","tokens":{"input":7,"cached":-1,"output":1.5}}
]})";

TEST(GeminiUsage, SessionDocuments) {
  auto got = read_with(read_gemini_usage_file, kGeminiDoc, "/h/.gemini/tmp/p/chats/session-1.json");
  ASSERT_EQ(got.events.size(), 2u);
  EXPECT_EQ(got.events[0], (UsageEvent{1796119202, "gemini", "gemini-2.5-flash", "g-1", 0, 100, 0, 15}));
  EXPECT_EQ(got.events[1], (UsageEvent{1796119206, "gemini", "gemini-2.5-pro", "g-1", 7, 0, 0, 0}));

  struct Case {
    const char* name;
    std::string text;
    size_t events;
  } cases[] = {
      {"trailing white space", std::string(kGeminiDoc) + "\n \n", 2},
      {"trailing text", std::string(kGeminiDoc) + "x", 0},
      {"truncated", std::string(kGeminiDoc).substr(0, 300), 0},
      {"messages not an array", R"({"sessionId":"g","messages":{}})", 0},
      {"not UTF-8", std::string(kGeminiDoc).replace(40, 1, "\xff"), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_with(read_gemini_usage_file, c.text, "/t/session-1.json").events.size(), c.events) << c.name;
  }
  auto unnamed = read_with(read_gemini_usage_file, R"({"messages":[{"type":"gemini","timestamp":5,"tokens":{"input":1}}]})",
                           "/t/session-7.json");
  ASSERT_EQ(unnamed.events.size(), 1u);
  EXPECT_EQ(unnamed.events[0].session_id, "session-7.json");
}

TEST(GeminiUsage, SessionLogsCountTheLastLineOfEachMessage) {
  const std::string log =
      R"({"sessionId":"g-2","projectHash":"abc","startTime":"2026-12-01T10:00:00.000Z","kind":"main"})" "\n"
      R"({"id":"u1","timestamp":"2026-12-01T10:00:00.000Z","type":"user","content":[{"text":"run it"}]})" "\n"
      R"({"id":"m1","timestamp":"2026-12-01T10:00:01.000Z","type":"gemini","content":"","model":"gemini-2.5-flash","tokens":{"input":50,"output":10,"cached":0,"thoughts":0}})" "\n"
      R"({"$set":{"lastUpdated":"2026-12-01T10:00:01.500Z"}})" "\n"
      R"({"id":"m1","timestamp":"2026-12-01T10:00:01.000Z","type":"gemini","content":"","model":"gemini-2.5-flash","tokens":{"input":50,"output":10,"cached":0,"thoughts":0},"toolCalls":[{"id":"t1","status":"success"}]})" "\n"
      R"({"id":"m2","timestamp":"2026-12-01T10:00:02.000Z","type":"gemini","content":"done","model":"gemini-2.5-flash","tokens":{"input":70,"output":10,"cached":20,"thoughts":0}})" "\n";
  auto got = read_with(read_gemini_usage_file, log, "/h/.gemini/tmp/p/chats/session-2.jsonl");
  ASSERT_EQ(got.events.size(), 2u);
  EXPECT_EQ(got.events[0], (UsageEvent{1796119201, "gemini", "gemini-2.5-flash", "g-2", 50, 0, 0, 10}));
  EXPECT_EQ(got.events[1], (UsageEvent{1796119202, "gemini", "gemini-2.5-flash", "g-2", 50, 20, 0, 10}));

  // Without a first line naming the session, the file's name does.
  auto bare = read_with(read_gemini_usage_file, log.substr(log.find('\n') + 1), "/t/session-3.jsonl");
  ASSERT_EQ(bare.events.size(), 2u);
  EXPECT_EQ(bare.events[0].session_id, "session-3.jsonl");
}

}  // namespace
}  // namespace mirvane::core
