#include "core/model/threads/turn_usage.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace mirvane::core {
namespace {

using base::codec::Value;
using zorbel::TurnUsage;

Value json(std::string_view text) {
  auto v = base::codec::parse_value(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Value();
}

std::string ctx_text(const std::optional<ContextUsage>& c) {
  if (!c) return "none";
  return std::to_string(c->tokens) + "/" + (c->window ? std::to_string(*c->window) : "-");
}

std::string usage_text(const std::optional<TurnUsage>& u) {
  if (!u) return "none";
  auto t = base::codec::to_json(*u);
  return t.ok() ? *t : "?";
}

// The reports of the real CLIs, captured from their turns against the
// scripted model server (two turns of one session each; see
// src/zorbel/agents/usage_reports_agents_test.cpp for how, and for the test
// that keeps them in step with the installed CLIs).
std::vector<Value> captured(const std::string& name) {
  auto text = base::read_file(std::filesystem::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/usage" / name);
  EXPECT_TRUE(text.ok()) << name;
  if (!text.ok()) return {};
  auto all = json(*text);
  EXPECT_TRUE(all.is_array()) << name;
  return all.is_array() ? all.as_array() : std::vector<Value>{};
}

TEST(TurnUsage, ReportsOfTheRealClis) {
  struct Case {
    const char* file;
    // Per turn: the context reading and the turn's usage (each turn read
    // with the usage of the one before as `previous`).
    std::vector<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      // Claude Code's result message: per-request counters. This version
      // sends its `iterations` empty, so there is no context reading.
      {"claude-code.json",
       {{"none", R"({"input":13272,"output":10,"cache_read":0,"cache_write":0,"requests":1})"},
        {"none", R"({"input":13305,"output":10,"cache_read":0,"cache_write":0,"requests":1})"}}},
      // Codex's token counts: running totals of the session, this turn's
      // share found against the previous turn's totals.
      {"codex.json",
       {{"9523/258400", R"({"input":9513,"output":10,"cache_read":0,"context":9523,"session":[9513,0,10]})"},
        {"9598/258400", R"({"input":9588,"output":10,"cache_read":0,"context":9598,"session":[19101,0,20]})"}}},
      // The Gemini CLI's ACP usage updates: how full the window is, no counts.
      {"gemini-acp.json", {{"8744/1048576", "none"}, {"8774/1048576", "none"}}},
      // Pi's message usage is none of the shapes read here.
      {"pi.json", {{"none", "none"}, {"none", "none"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto reports = captured(c.file);
    ASSERT_EQ(reports.size(), c.want.size());
    std::optional<TurnUsage> previous;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(ctx_text(context_usage_from_usage(reports[i])), c.want[i].first) << i;
      auto usage = turn_usage_from_usage(reports[i], previous ? &*previous : nullptr);
      EXPECT_EQ(usage_text(usage), c.want[i].second) << i;
      previous = usage;
    }
  }
}

// The rules of each report shape, on variations of the reports above: per
// request (Claude Code's result message, with the `iterations` other
// versions send), running totals (Codex's token counts), window only (ACP
// usage updates).
TEST(TurnUsage, ContextReading) {
  struct { std::string report, want; } cases[] = {
      {R"({"usage":{"input_tokens":10,"output_tokens":5,"iterations":[{"input_tokens":100,"cache_read_input_tokens":20,"cache_creation_input_tokens":3,"output_tokens":7}]},"model_usage":{"a":{"contextWindow":200000},"b":{"contextWindow":1000000},"c":{}}})",
       "130/1000000"},
      {R"({"usage":{"iterations":[{"input_tokens":1}]},"model_usage":{}})", "1/-"},
      {R"({"usage":{"iterations":[{"input_tokens":1}]},"model_usage":{"c":{"contextWindow":-5}}})", "1/-"},
      // Empty iterations: the later forms are tried.
      {R"({"usage":{"iterations":[]},"used":50,"size":100})", "50/100"},
      // A last iteration of zeros: no reading, later forms not tried.
      {R"({"usage":{"iterations":[{"input_tokens":0}]},"used":50})", "none"},
      {R"({"last":{"totalTokens":900,"inputTokens":500},"modelContextWindow":258000})", "900/258000"},
      {R"({"last":{"inputTokens":500,"cachedInputTokens":400,"outputTokens":20}})", "520/-"},
      {R"({"last":null,"used":12,"size":12.0})", "12/-"},
      {R"({"used":12.0})", "none"},
      {R"({"used":-5})", "none"},
      {R"({"used":"12"})", "none"},
      {R"({"used":0,"size":10})", "none"},
      {R"([1,2])", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(ctx_text(context_usage_from_usage(json(c.report))), c.want) << c.report;
}

TEST(TurnUsage, TurnReading) {
  TurnUsage prev;
  prev.session = base::codec::Triple{700, 400, 30};
  TurnUsage prev_no_session;
  struct { std::string report; const TurnUsage* prev; std::string want; } cases[] = {
      {R"({"usage":{"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":3,"cache_creation_input_tokens":0,"iterations":[{"input_tokens":10,"output_tokens":5}]},"num_turns":2})",
       nullptr, R"({"input":10,"output":5,"cache_read":3,"cache_write":0,"requests":2,"context":15})"},
      {R"({"usage":{"cache_creation_input_tokens":10}})", nullptr,
       R"({"input":0,"output":0,"cache_read":0,"cache_write":10})"},
      {R"({"usage":{},"total":{"inputTokens":5}})", nullptr, "none"},
      {R"({"total":{"inputTokens":1000,"cachedInputTokens":600,"outputTokens":50},"last":{"totalTokens":1200}})",
       &prev, R"({"input":100,"output":20,"cache_read":200,"context":1200,"session":[1000,600,50]})"},
      {R"({"total":{"inputTokens":100,"cachedInputTokens":0,"outputTokens":10}})", &prev,
       R"({"input":100,"output":10,"cache_read":0,"session":[100,0,10]})"},
      {R"({"total":{"inputTokens":700,"cachedInputTokens":400,"outputTokens":30}})", &prev, "none"},
      {R"({"total":{"inputTokens":10,"cachedInputTokens":30,"outputTokens":1}})", &prev_no_session,
       R"({"input":0,"output":1,"cache_read":10,"session":[10,30,1]})"},
      {R"({"usage":"x","total":{"inputTokens":3}})", nullptr,
       R"({"input":3,"output":0,"cache_read":0,"session":[3,0,0]})"},
      {R"({"used":5,"size":10})", nullptr, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usage_text(turn_usage_from_usage(json(c.report), c.prev)), c.want) << c.report;
  }
}

TEST(TurnUsage, PreviousTurnWalksBackThroughHandoffs) {
  auto end_with_session = [](std::uint64_t in) {
    TurnEnd e;
    e.usage = TurnUsage{};
    e.usage->session = base::codec::Triple{in, 0, 0};
    return ChatItem(e);
  };
  Thread t;
  t.agent = "codex";
  auto totals = json(R"({"total":{"inputTokens":1}})");
  EXPECT_EQ(previous_turn_usage(t, totals), nullptr);
  t.items = {end_with_session(1), ChatItem(HandoffItem{"codex", "C", "claude", "CL"}),
             end_with_session(2), ChatItem(HandoffItem{"claude", "CL", "codex", "C"}),
             ChatItem(AssistantItem{"x"})};
  auto* prev = previous_turn_usage(t, totals);
  ASSERT_NE(prev, nullptr);
  EXPECT_EQ((*prev->session)[0], 1u);
  EXPECT_EQ(previous_turn_usage(t, json(R"({"usage":{}})")), nullptr);
  UserMessage fresh = UserMessage::from_text("new");
  fresh.fresh = true;
  t.items.insert(t.items.begin() + 1, ChatItem(fresh));
  EXPECT_EQ(previous_turn_usage(t, totals), nullptr);
}

}  // namespace
}  // namespace mirvane::core
