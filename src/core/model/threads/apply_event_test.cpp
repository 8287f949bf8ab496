#include "core/model/threads/apply_event.h"

#include "base/base64.h"
#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

constexpr std::uint64_t kNow = 1000;

zorbel::AgentEvent event(const std::string& json) {
  auto e = base::codec::from_json<zorbel::AgentEvent>(json);
  EXPECT_TRUE(e.ok()) << json << ": " << (e.ok() ? "" : e.error().message());
  return e.ok() ? *e : zorbel::AgentEvent{};
}

Thread new_thread() {
  Thread t;
  t.id = 42;
  t.title = "t";
  t.agent = "codex";
  t.access = AccessLevel::full;
  return t;
}

std::string items_json(const Thread& t) {
  auto text = base::codec::to_json(t.items);
  return text.ok() ? *text : "?";
}

std::string apply(Thread& t, const std::vector<std::string>& events) {
  for (const auto& e : events) thread_apply_event(t, event(e), kNow);
  return items_json(t);
}

struct Case {
  const char* what;
  std::vector<std::string> events;
  std::string items;
};

TEST(ThreadApplyEvent, Table) {
  const Case cases[] = {
      {"deltas join",
       {R"({"kind":"text_delta","text":"Hel"})", R"({"kind":"text_delta","text":"lo","phase":"final"})"},
       R"([{"Assistant":"Hello"}])"},
      {"a tool between deltas splits them",
       {R"({"kind":"text_delta","text":"a"})",
        R"({"kind":"tool_start","call_id":"c1","name":"Bash","input":{"command":"ls"}})",
        R"({"kind":"text_delta","text":"b"})", R"({"kind":"reasoning","text":"r"})",
        R"({"kind":"reasoning","text":"s"})"},
       R"([{"Assistant":"a"},{"Tool":{"id":"c1","title":"Run","detail":"ls","path":null,"output":null,"status":"Running","code":null,"images":[]}},{"Assistant":"b"},{"Thinking":"rs"}])"},
      {"code of a cua_repl tool, not of an upper-case JS name",
       {R"j({"kind":"tool_start","call_id":"c1","name":"mcp__x__cua_repl","input":{"code":"click()"}})j",
        R"({"kind":"tool_start","call_id":"c2","name":"run.JS","input":{"code":"x"}})",
        R"({"kind":"tool_start","call_id":"c3","name":"run.js","input":{"code":5}})"},
       R"j([{"Tool":{"id":"c1","title":"Computer","detail":"click()","path":null,"output":null,"status":"Running","code":"click()","images":[]}},{"Tool":{"id":"c2","title":"run.JS","detail":null,"path":null,"output":null,"status":"Running","code":null,"images":[]}},{"Tool":{"id":"c3","title":"run.js","detail":null,"path":null,"output":null,"status":"Running","code":null,"images":[]}}])j"},
      {"tool end completes the latest item of that id; unknown ids are dropped",
       {R"({"kind":"tool_start","call_id":"c1","name":"Read","input":{"file_path":"a.txt"}})",
        R"({"kind":"tool_end","call_id":"zz","ok":true,"output":"x"})",
        R"({"kind":"tool_end","call_id":"c1","ok":false,"output":""})"},
       R"([{"Tool":{"id":"c1","title":"Read","detail":"a.txt","path":"a.txt","output":null,"status":"Failed","code":null,"images":[]}}])"},
      {"aborted turn",
       {R"({"kind":"tool_start","call_id":"c1","name":"x","input":null})",
        R"({"kind":"turn_ended","turn_id":"t1","outcome":"aborted","timing":{"total_ms":1500}})"},
       R"([{"Tool":{"id":"c1","title":"x","detail":null,"path":null,"output":null,"status":"Done","code":null,"images":[]}},{"Error":"Interrupted"},{"TurnEnd":{"ms":1500,"at":1000}}])"},
      {"failed turn without error text",
       {R"({"kind":"turn_ended","turn_id":"t1","outcome":"failed","timing":{"total_ms":1.5}})",
        R"({"kind":"turn_ended","turn_id":"t2","outcome":"failed","error":"boom"})"},
       R"([{"Error":"The turn failed"},{"TurnEnd":{"ms":null,"at":1000}},{"Error":"boom"},{"TurnEnd":{"ms":null,"at":1000}}])"},
      {"a completed turn ending on an API error text",
       {R"({"kind":"text_delta","text":"429 {\"error\":{\"message\":\"Rate limit reached\"}}"})",
        R"({"kind":"turn_ended","turn_id":"t1","outcome":"completed","usage":{"usage":{"input_tokens":3,"output_tokens":1}}})"},
       R"j([{"Error":"Rate limit reached (429)"},{"TurnEnd":{"ms":null,"at":1000,"usage":{"input":3,"output":1,"cache_read":0,"cache_write":0}}}])j"},
      {"approvals",
       {R"({"kind":"permission_request","request_id":"r1","tool":"Bash","title":"","input":{"command":"rm -r x"},"options":["allow","deny"],"expires_at":5})",
        R"({"kind":"permission_request","request_id":"r2","tool":"Edit","title":"Edit a.rs?","input":{},"options":[],"expires_at":5})",
        R"({"kind":"permission_resolved","request_id":"r1","decision":"deny","by":"user"})",
        R"({"kind":"permission_resolved","request_id":"nope","decision":"allow","by":"user"})"},
       R"([{"Approval":{"request_id":"r1","title":"Run","detail":"rm -r x","options":["allow","deny"],"decision":"deny"}},{"Approval":{"request_id":"r2","title":"Edit a.rs?","detail":null,"options":[],"decision":null}}])"},
      {"plans: replaced within a turn, a new one after a user message",
       {R"({"kind":"plan","entries":[{"content":"a","status":"done"},{"status":"x"},{"content":"b"}]})",
        R"({"kind":"text_delta","text":"x"})",
        R"({"kind":"plan","entries":[{"content":"c","status":"in_progress"}]})",
        R"({"kind":"error","message":"oops"})", R"({"kind":"plan","entries":"not a list"})"},
       R"([{"Plan":[]},{"Assistant":"x"},{"Error":"oops"}])"},
      {"events without items",
       {R"({"kind":"status","status":"running"})", R"({"kind":"turn_started","turn_id":"t"})",
        R"({"kind":"heartbeat","turn_id":"t","elapsed_ms":1,"idle_ms":1,"stalled":false})",
        R"({"kind":"retrying","message":"m"})", R"({"kind":"tasks","tasks":[]})",
        R"({"kind":"info","model":"m"})", R"({"kind":"status","status":"suspended"})",
        R"({"kind":"status","status":"closed"})"},
       R"([])"},
  };
  for (const auto& c : cases) {
    Thread t = new_thread();
    t.updated_at = 7;
    EXPECT_EQ(apply(t, c.events), c.items) << c.what;
    // The thread is newer only for what changed it.
    EXPECT_EQ(t.updated_at, c.items == "[]" ? 7u : kNow) << c.what;
  }
  // A new native session id is a change; the same one again is none.
  Thread t = new_thread();
  t.updated_at = 7;
  thread_apply_event(t, event(R"({"kind":"info","native_id":"s1"})"), kNow);
  EXPECT_EQ(t.updated_at, kNow);
  thread_apply_event(t, event(R"({"kind":"info","native_id":"s1"})"), kNow + 5);
  EXPECT_EQ(t.updated_at, kNow);
}

// What each event reports as the first item it added or changed, on a
// transcript of a user item, a running tool, an approval request, a plan and
// an assistant text.
TEST(ThreadApplyEvent, TellsTheFirstItemItChanged) {
  const std::vector<std::string> before = {
      R"({"kind":"tool_start","call_id":"c1","name":"Bash","input":{"command":"ls"}})",
      R"({"kind":"permission_request","request_id":"r1","tool":"Bash","title":"","input":{"command":"rm -r x"},"options":["allow","deny"],"expires_at":5})",
      R"({"kind":"plan","entries":[{"content":"a","status":"done"}]})",
      R"({"kind":"text_delta","text":"a"})"};
  struct Changed {
    const char* what;
    std::string event;
    std::optional<std::size_t> first;
  };
  const Changed cases[] = {
      {"text joins the last item", R"({"kind":"text_delta","text":"b"})", 4},
      {"reasoning opens an item", R"({"kind":"reasoning","text":"r"})", 5},
      {"a tool result lands in an earlier item", R"({"kind":"tool_end","call_id":"c1","ok":true,"output":"x"})", 1},
      {"a result of no tool changes nothing", R"({"kind":"tool_end","call_id":"zz","ok":true,"output":"x"})", std::nullopt},
      {"an answer lands in the request", R"({"kind":"permission_resolved","request_id":"r1","decision":"deny","by":"user"})", 2},
      {"a plan replaces the turn's plan", R"({"kind":"plan","entries":[{"content":"b"}]})", 3},
      {"the turn's end completes the running tool", R"({"kind":"turn_ended","turn_id":"t","outcome":"completed"})", 1},
      {"an error is a new item", R"({"kind":"error","message":"oops"})", 5},
      {"bookkeeping changes no item", R"({"kind":"info","native_id":"n1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Thread t = new_thread();
    t.items.emplace_back(UserMessage::from_text("go"));
    apply(t, before);
    ASSERT_EQ(t.items.size(), 5u);
    const Thread was = t;
    EXPECT_EQ(thread_apply_event(t, event(c.event), kNow), c.first);
    // Every item before the one it tells is as it was.
    const std::size_t same = c.first.value_or(t.items.size());
    ASSERT_LE(same, was.items.size());
    for (std::size_t i = 0; i < same; ++i) EXPECT_EQ(t.items[i], was.items[i]) << i;
    if (c.first && *c.first < was.items.size()) {
      EXPECT_NE(t.items[*c.first], was.items[*c.first]);
    }
  }
}

TEST(ThreadApplyEvent, PlanAfterUserMessage) {
  Thread t = new_thread();
  apply(t, {R"({"kind":"plan","entries":[{"content":"a","status":"done"}]})"});
  t.items.push_back(UserMessage::from_text("next"));
  apply(t, {R"({"kind":"plan","entries":[{"content":"b"}]})",
            R"({"kind":"plan","entries":[{"content":"c"}]})"});
  EXPECT_EQ(items_json(t),
            R"([{"Plan":[{"content":"a","status":"done"}]},{"User":{"text":"next"}},{"Plan":[{"content":"c","status":"pending"}]}])");
}

TEST(ThreadApplyEvent, BookkeepingContextSeenNativeIds) {
  Thread t = new_thread();
  t.context = ContextUsage{5, std::nullopt};
  apply(t, {R"({"kind":"info","native_id":"n1"})", R"({"kind":"text_delta","text":"x"})",
            R"({"kind":"turn_ended","turn_id":"t","outcome":"completed","usage":{"used":0}})"});
  EXPECT_EQ(t.native_ids.at("codex"), "n1");
  EXPECT_EQ(t.context, (ContextUsage{5, std::nullopt}));
  EXPECT_EQ(t.seen.at("codex"), 2u);
  apply(t, {R"({"kind":"turn_ended","turn_id":"t","outcome":"completed","usage":{"used":70,"size":100}})"});
  EXPECT_EQ(t.context, (ContextUsage{70, 100}));
  EXPECT_EQ(t.seen.at("codex"), 3u);
}

TEST(ThreadApplyEvent, RunningTotalsAcrossAHandoff) {
  Thread t = new_thread();
  apply(t, {R"({"kind":"turn_ended","turn_id":"1","outcome":"completed","usage":{"total":{"inputTokens":700,"cachedInputTokens":400,"outputTokens":30}}})"});
  t.items.push_back(HandoffItem{"codex", "Codex", "claude", "Claude"});
  t.agent = "claude";
  apply(t, {R"({"kind":"turn_ended","turn_id":"2","outcome":"completed","usage":{"total":{"inputTokens":5000,"cachedInputTokens":0,"outputTokens":100}}})"});
  t.items.push_back(HandoffItem{"claude", "Claude", "codex", "Codex"});
  t.agent = "codex";
  apply(t, {R"({"kind":"turn_ended","turn_id":"3","outcome":"completed","usage":{"total":{"inputTokens":1000,"cachedInputTokens":600,"outputTokens":50}}})"});
  auto* end = t.items.back().get<TurnEnd>();
  ASSERT_TRUE(end && end->usage);
  // The claude turn's totals are not subtracted; codex's earlier ones are.
  EXPECT_EQ(end->usage->input, 100u);
  EXPECT_EQ(end->usage->cache_read, 200u);
  EXPECT_EQ(end->usage->output, 20u);
}

// Two turns of a real Codex session (its token counts as captured in
// tests/fixtures/usage, see src/zorbel/agents/usage_reports_agents_test.cpp):
// the thread keeps each turn's own share and the context reading.
TEST(ThreadApplyEvent, RealCodexTurnsKeepEachTurnsShare) {
  auto text = base::read_file(std::filesystem::path(MIRVANE_SOURCE_DIR) /
                              "tests/fixtures/usage/codex.json");
  ASSERT_TRUE(text.ok());
  auto reports = base::codec::parse_value(*text);
  ASSERT_TRUE(reports.ok() && reports->is_array());
  Thread t = new_thread();
  std::vector<TurnEnd> ends;
  for (const auto& report : reports->as_array()) {
    auto usage = base::codec::to_json(report);
    ASSERT_TRUE(usage.ok());
    apply(t, {R"({"kind":"turn_ended","turn_id":"t","outcome":"completed","usage":)" + *usage + "}"});
    auto* end = t.items.back().get<TurnEnd>();
    ASSERT_TRUE(end && end->usage);
    ends.push_back(*end);
  }
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].usage->input, 9513u);
  EXPECT_EQ(ends[1].usage->input, 9588u);
  EXPECT_EQ(ends[1].usage->output, 10u);
  EXPECT_EQ(t.context, (ContextUsage{9598, 258400}));
}

TEST(ThreadApplyEvent, ToolImages) {
  testing::TempHome home;
  Thread t = new_thread();
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string data = base::base64_encode(png);
  apply(t, {R"({"kind":"tool_start","call_id":"call_1/x-y","name":"screenshot","input":{}})",
            R"({"kind":"tool_end","call_id":"call_1/x-y","ok":true,"output":"ok","images":[{"mime_type":"image/jpeg","data":")" +
                data + R"("},{"mime_type":"image/png","data":"!!"},{"mime_type":"image/webp","data":")" + data +
                R"("}]})"});
  auto* tool = t.items.back().get<ToolItem>();
  ASSERT_TRUE(tool);
  ASSERT_EQ(tool->images.size(), 2u);
  EXPECT_EQ(tool->images[0], home.home() / "images" / "42-call_1x-y-0.jpg");
  EXPECT_EQ(tool->images[1], home.home() / "images" / "42-call_1x-y-2.webp");
  std::ifstream in(tool->images[0], std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, png);
  EXPECT_EQ(tool->output, "ok");

  // An omitted image whose file the agent saved and named in its output.
  auto shot = home.root() / "shot.png";
  std::ofstream(shot) << png;
  std::string end = R"({"kind":"tool_end","call_id":"c2","ok":true,"output":"  )" + shot.string() +
                    R"(\n","images":[{"mime_type":"image/png","data":"","omitted":true}]})";
  apply(t, {R"({"kind":"tool_start","call_id":"c2","name":"x","input":{}})", end});
  tool = t.items.back().get<ToolItem>();
  ASSERT_EQ(tool->images.size(), 1u);
  EXPECT_EQ(tool->images[0], shot);
  // A file that only has an image's name is not taken.
  auto fake = home.root() / "key.png";
  std::ofstream(fake) << "-----BEGIN PRIVATE KEY-----";
  std::string fake_end = end;
  fake_end.replace(fake_end.find(shot.string()), shot.string().size(), fake.string());
  fake_end.replace(fake_end.find("c2"), 2, "c4");
  apply(t, {R"({"kind":"tool_start","call_id":"c4","name":"x","input":{}})", fake_end});
  EXPECT_TRUE(t.items.back().get<ToolItem>()->images.empty());
  // Not for a thread of another device.
  t.machine = "dev";
  apply(t, {R"({"kind":"tool_start","call_id":"c3","name":"x","input":{}})",
            std::string(end).replace(end.find("c2"), 2, "c3")});
  EXPECT_TRUE(t.items.back().get<ToolItem>()->images.empty());
}

TEST(ExtractJsonErrorMessage, Table) {
  struct { std::string text; std::optional<std::string> want; } cases[] = {
      {R"(429 {"error":{"message":"Rate limit reached"}})", "Rate limit reached (429)"},
      {R"({"error":"bad thing"} trailing)", "bad thing"},
      {R"(Request failed {"error":"x"})", std::nullopt},
      {R"(Error: 1234 {"error":{"message":"m"}})", "m"},
      {R"(API Error: 500 {"type":"error","error":{"type":"api_error"},"message":"Overloaded"})",
       "Overloaded (500)"},
      {std::string(41, 'e') + R"( {"error":"x"})", std::nullopt},
      {R"({"message":"only top"})", std::nullopt},
      {R"(503 {"error":{"code":1}})", std::nullopt},
      {R"(503 {"error": )", std::nullopt},
      {"no json", std::nullopt},
      {R"(  error 404: {"error":{"message":"Not found \"}\" here"}} )", "Not found \"}\" here (404)"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_json_error_message(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace mirvane::core
