#include "zorbel/agents/claude/claude.h"

#include "backend_events.h"
#include "run_async.h"
#include "stand_in.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace zorbel::claude {
namespace {

// Reduces events to names for short comparisons. Alternatives other than Agent and TurnDone are
// skipped, so a comparison of kinds does not notice them.
std::vector<std::string> kinds(const std::vector<BackendEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (auto* a = std::get_if<backend::Agent>(&e)) out.emplace_back(a->event.kind());
    else if (std::holds_alternative<backend::TurnDone>(e)) out.push_back("turn_done");
  }
  return out;
}

// The text must be valid JSON: the parse result is dereferenced without a check.
Value parse(std::string_view s) { return *agent_json_parse(s); }

TEST(ClaudeMessages, StreamToolsAndResult) {
  // One state serves the whole test. The expectations below depend on the messages before them, so
  // a new message must be put where it does not disturb the later ones.
  StreamState st;
  using V = std::vector<std::string>;
  // The key is a parameter of its own because the payload's field changes with the type:
  // "thinking" for thinking_delta, "text" for text_delta.
  auto delta = [](const char* type, const char* key, const char* text) {
    return Value(codec::Object{{"type", "stream_event"},
                {"event", codec::Object{{"type", "content_block_delta"}, {"delta", codec::Object{{"type", type}, {key, text}}}}}});
  };
  EXPECT_EQ(kinds(handle_message(st, delta("thinking_delta", "thinking", "hmm"))), V{"reasoning"});
  EXPECT_EQ(kinds(handle_message(st, delta("text_delta", "text", "Hi"))), V{"text_delta"});
  // The state has already seen the text "Hi", so the start of another text block yields a delta of
  // two newlines, which keeps the two blocks apart.
  auto start = handle_message(
      st, parse(R"({"type":"stream_event","event":{"type":"content_block_start","content_block":{"type":"text"}}})"));
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(std::get<backend::Agent>(start[0]).event,
            AgentEvent(AgentEvent::TextDelta{"\n\n", std::nullopt}));
  // Sub-agent deltas are dropped.
  Value sub = delta("text_delta", "text", "x");
  sub.set("parent_tool_use_id", "t");
  EXPECT_TRUE(handle_message(st, sub).empty());

  auto todo = handle_message(st, parse(R"({"type":"assistant","message":{"content":[
      {"type":"text","text":"ignored"},
      {"type":"tool_use","id":"t1","name":"TodoWrite","input":{"todos":[{"content":"a"}]}}]}})"));
  EXPECT_EQ(kinds(todo), (V{"plan", "tool_start"}));
  // The flag is turned round on the way: is_error true becomes false in ToolEnd. The text part of
  // the content list becomes the plain output "boom".
  auto result = handle_message(st, parse(R"({"type":"user","message":{"content":[
      {"type":"tool_result","tool_use_id":"t1","is_error":true,"content":[{"type":"text","text":"boom"}]}]}})"));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(std::get<backend::Agent>(result[0]).event,
            AgentEvent(AgentEvent::ToolEnd{"t1", false, "boom", {}}));

  auto init = handle_message(st, parse(R"({"type":"system","subtype":"init","session_id":"s1","model":"m"})"));
  EXPECT_EQ(std::get<backend::Agent>(init[0]).event, AgentEvent(AgentEvent::Info{"s1", "m"}));
  auto retry = handle_message(st, parse(R"({"type":"system","subtype":"api_retry","error":""})"));
  EXPECT_EQ(std::get<backend::Agent>(retry[0]).event, AgentEvent(AgentEvent::Retrying{""}));

  auto done = handle_message(st, parse(R"({"type":"result","is_error":false,"result":"Done.","usage":{"input_tokens":3},"num_turns":2})"));
  ASSERT_EQ(done.size(), 1u);
  auto& td = std::get<backend::TurnDone>(done[0]);
  EXPECT_EQ(td.outcome, TurnOutcome::completed);
  EXPECT_EQ(td.text, "Done.");
  // The comparison is on compact text, so the order of the keys counts too. Fields missing from
  // the message, such as the cost, appear as null instead of being left out.
  EXPECT_EQ(json_compact(*td.usage),
            R"({"usage":{"input_tokens":3},"model_usage":null,"cost_usd":null,"duration_ms":null,"num_turns":2})");
  // The flag must not outlive its turn: the result message clears it in the shared state.
  EXPECT_FALSE(st.text_started);
  // The error text is built from the strings in errors, joined with "; ". The number 1 between
  // them is passed over, which gives "a; b".
  auto failed = handle_message(st, parse(R"({"type":"result","is_error":true,"result":"","errors":["a",1,"b"]})"));
  EXPECT_EQ(std::get<backend::TurnDone>(failed[0]).error, "a; b");
  // A result that stems from a task notification does not end the user's turn, so it must not
  // produce a TurnDone.
  EXPECT_TRUE(handle_message(st, parse(R"({"type":"result","origin":{"kind":"task-notification"}})")).empty());
  EXPECT_TRUE(handle_message(st, parse(R"({"type":"control_response"})")).empty());
}

TEST(ClaudeMessages, BackgroundTasks) {
  StreamState st;
  // The reported kind is not the raw task_type: "local_bash" comes out as "bash".
  auto started = handle_message(st, parse(R"({"type":"system","subtype":"task_started","task_id":"b1","task_type":"local_bash","description":"build"})"));
  ASSERT_EQ(started.size(), 1u);
  const auto* tasks = std::get<backend::Agent>(started[0]).event.get<AgentEvent::Tasks>();
  ASSERT_TRUE(tasks && tasks->tasks.size() == 1);
  EXPECT_EQ(tasks->tasks[0].kind, "bash");
  EXPECT_EQ(tasks->tasks[0].description, "build");
  EXPECT_EQ(tasks->tasks[0].status, TaskStatus::running);
  // Nothing changed: nothing reported.
  EXPECT_TRUE(handle_message(st, parse(R"({"type":"system","subtype":"task_started","task_id":"b1"})")).empty());
  // The list names the tasks that are still alive. Since b1 is missing from it, b1 is marked
  // stopped and given an end time, but it stays in the reported list so that its end can be seen.
  auto changed = handle_message(st, parse(R"({"type":"system","subtype":"background_tasks_changed","tasks":[]})"));
  ASSERT_EQ(changed.size(), 1u);
  tasks = std::get<backend::Agent>(changed[0]).event.get<AgentEvent::Tasks>();
  ASSERT_TRUE(tasks && tasks->tasks.size() == 1);
  EXPECT_EQ(tasks->tasks[0].status, TaskStatus::stopped);
  EXPECT_TRUE(tasks->tasks[0].ended_at.has_value());
  EXPECT_TRUE(handle_message(st, parse(R"({"type":"system","subtype":"task_started","task_id":""})")).empty());
}

// A finished task takes patch.end_time when it is a non-negative integer.
TEST(ClaudeMessages, TaskEndTimes) {
  // Each row pairs the raw JSON text of end_time with the value to be taken over; nullopt means
  // the text is refused and the clock is used. 18446744073709551615 is the largest value 64 bits
  // hold.
  const std::pair<const char*, std::optional<std::uint64_t>> rows[] = {
      {"1700000000000", 1700000000000u},
      {"0", 0u},
      {"18446744073709551615", 18446744073709551615u},
      {"1.5", std::nullopt},
      {"-3", std::nullopt},
      {"\"5\"", std::nullopt}};
  for (const auto& [end, want] : rows) {
    // Each row needs a fresh state: all use the task id "t", and an end time left from the row
    // before would spoil the check that a running task has none.
    StreamState st;
    handle_message(st, parse(R"({"type":"system","subtype":"task_started","task_id":"t"})"));
    // A still-running task keeps no end time.
    handle_message(st, parse(std::string(R"({"type":"system","subtype":"task_updated","task_id":"t","patch":{"end_time":)") +
                             end + "}}"));
    ASSERT_EQ(st.tasks.size(), 1u);
    EXPECT_FALSE(st.tasks[0].ended_at.has_value()) << end;
    handle_message(st, parse(std::string(R"({"type":"system","subtype":"task_updated","task_id":"t","patch":{"status":"failed","end_time":)") +
                             end + "}}"));
    EXPECT_EQ(st.tasks[0].status, TaskStatus::failed);
    ASSERT_TRUE(st.tasks[0].ended_at.has_value()) << end;
    // The clock's value is not known in advance, so refused rows check only a lower bound. It is
    // high enough to catch 1.5 cut down to 1, or the string "5" read as a number.
    if (want) EXPECT_EQ(*st.tasks[0].ended_at, *want) << end;
    else EXPECT_GT(*st.tasks[0].ended_at, 1700000000000u) << end;  // stamped with the clock
  }
}

TEST(ClaudeCommandLine, AccessAndVersions) {
  // Full access is a single flag. The other levels are compared by their second argument, which
  // holds the name of the mode.
  EXPECT_EQ(access_args(AccessLevel::full), std::vector<std::string>{"--dangerously-skip-permissions"});
  EXPECT_EQ(access_args(AccessLevel::ask)[1], "default");
  EXPECT_EQ(access_args(AccessLevel::edit)[1], "acceptEdits");
  EXPECT_EQ(access_args(AccessLevel::read_only)[1], "dontAsk");
  // The dividing line is 2.1, compared as numbers: 2.0.9 falls below it, and 3 passes without a
  // minor part. 18446744073709551616 is one more than 64 bits hold, so it is no number here, while
  // leading zeros do no harm: 2.00000000000000000000001 reads as 2.1.
  const std::pair<const char*, bool> versions[] = {
      {"2.1.328 (Claude Code)", true}, {"2.0.9", false}, {"3", true}, {"1.9.9", false},
      {"v2", false}, {"", false}, {"99999999999999999999999.1", false},
      // Every run that fits 64 bits is a number, however many digits.
      {"18446744073709551615", true}, {"18446744073709551616", false},
      {"00000000000000000000002.1", true}, {"2.00000000000000000000001", true}};
  for (const auto& [v, want] : versions) EXPECT_EQ(version_supports_prompt_file(v), want) << v;
  // The whole output of --version: its first line that is not blank decides.
  std::string accents;
  // This letter takes two bytes in UTF-8, so 100 of them fill 200 bytes. A limit of 160 counted in
  // bytes would cut the line before its number.
  for (int i = 0; i < 100; ++i) accents += "\u00e9";
  const std::pair<std::string, bool> outputs[] = {
      {"2.1.0 (Claude Code)\n", true},
      {"\n   \n2.1.2 (Claude Code)\n", true},
      // A line of Unicode white space only (no-break space, ideographic space) is blank.
      {"\u00a0\u3000\r\n2.1.2 (Claude Code)\n", true},
      {"2.0.76 (Claude Code)\n2.1.0\n", false},
      {std::string(200, 'x') + "2.1\n", false},
      // 160 characters, not bytes: two-byte letters put the number at character 101.
      {accents + " 2.1\n", true},
      {"", false},
      {" \n\t\n", false}};
  for (const auto& [out, want] : outputs)
    EXPECT_EQ(version_output_supports_prompt_file(out), want) << out;
}

}  // namespace
}  // namespace zorbel::claude

namespace zorbel::claude {
namespace {

// A stand-in that behaves as Claude Code does as root: at access "full" it
// prints its refusal and exits before reading anything; otherwise it answers
// the initialize request and waits.
const char* kRefusesFullAccess = R"py(
if "--dangerously-skip-permissions" in sys.argv:
    print("--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons", file=sys.stderr)
    sys.exit(1)
for line in sys.stdin:
    msg = json.loads(line)
    if msg.get("request_id") == "zorbel-init":
        print(json.dumps({"type": "control_response", "response": {"subtype": "success", "request_id": "zorbel-init", "response": {}}}), flush=True)
)py";

TEST(ClaudeStart, ARefusalOfFullAccessIsTheStartsError) {
  mirvane::testing::TempDir dir;
  ::setenv("ZORBEL_HOME", (dir.path() / "zorbel").c_str(), 1);
  auto program = mirvane::testing::write_stand_in(dir.path(), "claude", kRefusesFullAccess);
  for (const char* access : {"full", "ask"}) {
    SCOPED_TRACE(access);
    mirvane::testing::CollectedEvents ev;
    AgentSetup setup = agent_setup_new("claude", ProtocolKind::claude);
    setup.access = stored_access_level(access);
    setup.cwd = dir.path();
    auto started = mirvane::testing::run_async(start_backend(program, setup, ev.attach()));
    // The view makes this a comparison of text; two plain char pointers would be compared by
    // address.
    if (std::string_view(access) == "full") {
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error().full(),
                "claude exited at start: --dangerously-skip-permissions cannot be used with "
                "root/sudo privileges for security reasons");
    } else {
      ASSERT_TRUE(started.ok()) << started.error().full();
      shutdown_backend(std::move(*started));
    }
  }
  ::unsetenv("ZORBEL_HOME");
}

}  // namespace
}  // namespace zorbel::claude
