#include "core/links/usage/codex_usage.h"

#include "base/codec/codec.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

CachedFileUsage read_lines(const std::string& text, const char* path = "/s/rollout-7.jsonl") {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  CachedFileUsage got = read_codex_usage_file(f, path);
  std::fclose(f);
  return got;
}

// A token-count record in the shape Codex writes it.
std::string totals(const char* ts, uint64_t in, uint64_t cached, uint64_t out) {
  return fmt::format(
      R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":{{"total_token_usage":)"
      R"({{"input_tokens":{},"cached_input_tokens":{},"output_tokens":{},"reasoning_output_tokens":0,)"
      R"("total_tokens":{}}},"model_context_window":258400}},"rate_limits":null}}}})"
      "\n",
      ts, in, cached, out, in + out);
}

std::string limits_line(const char* ts, const char* rate_limits) {
  return fmt::format(
      R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":null,"rate_limits":{}}}}})"
      "\n",
      ts, rate_limits);
}

constexpr const char* kMeta =
    R"({"timestamp":"2026-12-01T10:00:00.000Z","type":"session_meta","payload":{"id":"019b-sess","timestamp":"2026-12-01T10:00:00.000Z","cwd":"/w","originator":"codex_exec","cli_version":"0.169.0"}})"
    "\n";
constexpr const char* kTurn =
    R"({"timestamp":"2026-12-01T10:00:01.000Z","type":"turn_context","payload":{"cwd":"/w","approval_policy":"never","model":"gpt-5.2-codex","effort":"medium"}})"
    "\n";

struct Amount {
  uint64_t uncached, cached, output;
  bool operator==(const Amount&) const = default;
};
std::vector<Amount> amounts(const CachedFileUsage& got) {
  std::vector<Amount> out;
  for (const auto& e : got.events) out.push_back({e.uncached_input, e.cache_read, e.output});
  return out;
}

TEST(CodexUsage, RunningTotalsBecomeDeltas) {
  const char* t = "2026-12-01T10:00:02Z";
  struct Case {
    const char* name;
    std::string text;
    std::vector<Amount> want;
  } cases[] = {
      {"growth", totals(t, 100, 20, 10) + totals(t, 150, 20, 30), {{80, 20, 10}, {50, 0, 20}}},
      {"restart counts in full", totals(t, 500, 0, 50) + totals(t, 40, 0, 5), {{500, 0, 50}, {40, 0, 5}}},
      {"same totals twice", totals(t, 100, 0, 10) + totals(t, 100, 0, 10), {{100, 0, 10}}},
      {"cache growth alone", totals(t, 100, 0, 10) + totals(t, 100, 50, 10), {{100, 0, 10}}},
      {"cached above input", totals(t, 10, 30, 1), {{0, 10, 1}}},
      {"last usage when no totals",
       R"({"timestamp":"2026-12-01T10:00:02Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":7,"cached_input_tokens":2,"output_tokens":3}}}})"
       "\n",
       {{5, 2, 3}}},
      {"bad counts are 0",
       R"({"timestamp":"2026-12-01T10:00:02Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":-4,"cached_input_tokens":1.5,"output_tokens":"9"}}}})"
       "\n" + totals(t, 18446744073709551615ull, 0, 1),
       {{18446744073709551615ull, 0, 1}}},
      {"zone-less time is 0 and still an event", totals("2026-12-01T10:00:02", 5, 0, 1), {{5, 0, 1}}},
      {"negative time gives none",
       R"({"timestamp":-3,"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5,"output_tokens":1}}}})"
       "\n",
       {}},
      {"not JSON, wrong types, other records",
       "{\"type\":\"event_msg\",\"token_count\"\n" R"({"type":5,"token_count":1})" "\n" R"({"type":"event_msg","payload":{"type":"agent_message","token_count":1}})" "\n" +
           totals(t, 5, 0, 1),
       {{5, 0, 1}}},
      {"a truncated last line is passed over", totals(t, 5, 0, 1) + totals(t, 9, 0, 2).substr(0, 120), {{5, 0, 1}}},
      {"not UTF-8 ends the file", totals(t, 5, 0, 1) + "\xff\n" + totals(t, 9, 0, 2), {{5, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(amounts(read_lines(c.text)), c.want);
  }
}

TEST(CodexUsage, SessionAndModel) {
  auto bare = read_lines(totals("2026-12-01T10:00:02Z", 5, 0, 1));
  ASSERT_EQ(bare.events.size(), 1u);
  EXPECT_EQ(bare.events[0], (UsageEvent{1796119202, "codex", "gpt-5", "rollout-7", 5, 0, 0, 1}));

  auto full = read_lines(std::string(kMeta) + kTurn + totals("2026-12-01T10:00:02Z", 5, 0, 1));
  ASSERT_EQ(full.events.size(), 1u);
  EXPECT_EQ(full.events[0].session_id, "019b-sess");
  EXPECT_EQ(full.events[0].model, "gpt-5.2-codex");

  // An empty model in turn_context keeps the one before; in session_meta it is taken.
  auto empty_turn = read_lines(std::string(kTurn) +
                               R"({"type":"turn_context","payload":{"model":""}})" "\n" +
                               totals("2026-12-01T10:00:02Z", 5, 0, 1));
  EXPECT_EQ(empty_turn.events.at(0).model, "gpt-5.2-codex");
  auto empty_meta = read_lines(R"({"type":"session_meta","payload":{"id":"x","model":""}})" "\n" +
                               totals("2026-12-01T10:00:02Z", 5, 0, 1));
  EXPECT_EQ(empty_meta.events.at(0).model, "");
}

TEST(CodexUsage, RateLimitWindows) {
  struct Case {
    const char* name;
    const char* rate_limits;
    std::vector<LimitWindow> want;
  } cases[] = {
      {"five hours and a week",
       R"({"primary":{"used_percent":12.5,"window_minutes":300,"resets_at":1765000000},"secondary":{"used_percent":40,"window_minutes":10080,"resets_at":1765500000}})",
       {{"Session", 87.5, 12.5, 1765000000, 18000, {}}, {"Weekly", 60, 40, 1765500000, 604800, {}}}},
      {"a day keeps the default label",
       R"({"primary":{"used_percent":1,"window_minutes":1440},"secondary":{"used_percent":1,"window_minutes":1440}})",
       {{"Session", 99, 1, {}, 86400, {}}, {"Weekly", 99, 1, {}, 86400, {}}}},
      {"clamped and defaulted",
       R"({"primary":{"used_percent":120,"window_minutes":-5,"resets_at":1.5},"secondary":{"used_percent":-5,"resets_at":-7}})",
       {{"Session", 0, 100, {}, 18000, {}}, {"Weekly", 100, 0, -7, 604800, {}}}},
      {"a window without a numeric percent is left out",
       R"({"primary":{"used_percent":"5"},"secondary":{"used_percent":5,"window_minutes":10080},"credits":{"balance":"1234"}})",
       {{"Weekly", 95, 5, {}, 604800, "1,234"}}},
      {"null windows, as Codex writes them offline", R"({"primary":null,"secondary":null})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_lines(limits_line("2026-12-01T10:00:02Z", c.rate_limits));
    EXPECT_TRUE(got.events.empty());
    if (c.want.empty()) {
      EXPECT_FALSE(got.limits.has_value());
    } else {
      ASSERT_TRUE(got.limits.has_value());
      EXPECT_EQ(got.limits->first, 1796119202);
      EXPECT_EQ(got.limits->second, c.want);
    }
  }

  // The record with the latest time wins, an equal time replaces, an earlier one does not.
  const char* a = R"({"primary":{"used_percent":10}})";
  const char* b = R"({"primary":{"used_percent":20}})";
  const char* c = R"({"primary":{"used_percent":30}})";
  auto got = read_lines(limits_line("2026-12-01T10:00:05Z", a) + limits_line("2026-12-01T10:00:05Z", b) +
                        limits_line("2026-12-01T10:00:01Z", c));
  ASSERT_TRUE(got.limits.has_value());
  EXPECT_EQ(got.limits->second.at(0).used_pct, 20);
}

TEST(CodexCredits, Text) {
  struct Case {
    const char* json;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"unlimited":true,"balance":5})", "\u221E"},
      {R"({"balance":1234})", "1,234"},
      {R"({"balance":" 1234567.0000001 "})", "1,234,567"},
      {R"({"balance":12.5})", "12.5"},
      {R"({"balance":1234.56})", "1234.56"},
      {R"({"balance":0.004})", "0"},
      {R"({"balance":0})", std::nullopt},
      {R"({"balance":-3})", std::nullopt},
      {R"({"balance":"lots"})", std::nullopt},
      {R"({"balance":true})", std::nullopt},
      {R"({"unlimited":"true"})", std::nullopt},
      {R"(5)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = codec::parse(c.json);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(codex_credits_text(&*v), c.want);
  }
}

}  // namespace
}  // namespace mirvane::core
