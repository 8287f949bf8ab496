// One-shot agent turns: the output lines of both dialects as a table, the
// command lines, and whole turns against scripted stand-ins of Cursor Agent
// and Pi (testdata/), which are not among the installed agent CLIs.
#include "zorbel/agents/oneshot/oneshot.h"

#include "eventually.h"
#include "platform/proc_file.h"

#include "backend_events.h"
#include "base/files.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>
#include "json_text.h"

namespace zorbel::oneshot {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

using namespace std::chrono_literals;
using mirvane::testing::run_async;
using Events = mirvane::testing::CollectedEvents;

// ag, native and done build the expected events in the same variant type the backend sends, so a
// table row can be compared with the received events directly.
BackendEvent ag(auto event) { return backend::Agent{std::move(event)}; }
BackendEvent native(std::string id) { return backend::NativeId{std::move(id)}; }
// The outcome text is parsed and dereferenced unchecked, so it must be one that parse_turn_outcome
// knows. Usage has two empty forms that compare as different: std::nullopt means the agent gave no
// usage at all, Value() means a null was recorded. The text member keeps its default, and same()
// compares it too.
BackendEvent done(std::string outcome, std::optional<std::string> error = std::nullopt,
                  std::optional<Value> usage = std::nullopt) {
  backend::TurnDone d;
  d.outcome = *parse_turn_outcome(outcome);
  d.error = std::move(error);
  d.usage = std::move(usage);
  return d;
}

// Equality of the three event kinds a one-shot turn is expected to send. An event of another kind
// equals nothing, not even itself, so a stray one fails the test instead of slipping through.
bool same(const BackendEvent& a, const BackendEvent& b) {
  // This has to come before the visit: std::get<T>(b) below throws when b holds another
  // alternative than a.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, backend::Agent>) return x.event == y.event;
        else if constexpr (std::is_same_v<T, backend::NativeId>) return x.id == y.id;
        else if constexpr (std::is_same_v<T, backend::TurnDone>)
          return x.outcome == y.outcome && x.error == y.error && x.usage == y.usage &&
                 x.text == y.text;
        else return false;  // one-shot backends send no other kinds
      },
      a);
}

// Text for failure messages only; no comparison uses it. An absent error or usage prints as "-",
// which keeps an absent usage apart from a null one.
std::string describe(const BackendEvent& e) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, backend::Agent>)
          return "Agent " + text_of(mirvane::testing::event_json(x.event));
        else if constexpr (std::is_same_v<T, backend::NativeId>) return "NativeId " + x.id;
        else if constexpr (std::is_same_v<T, backend::TurnDone>)
          return "TurnDone " + std::string(turn_outcome_text(x.outcome)) + " error=" + x.error.value_or("-") +
                 " usage=" + (x.usage ? text_of(*x.usage) : "-")
;
        else return "other event";
      },
      e);
}

// Compares order, number and content of two event lists. It goes through both lists to the end
// even after a mismatch, so that the single failure message shows them in full and side by side.
void expect_events(const std::vector<BackendEvent>& got, const std::vector<BackendEvent>& want) {
  std::string got_text, want_text;
  bool equal = got.size() == want.size();
  for (std::size_t i = 0; i < got.size(); ++i) {
    got_text += describe(got[i]) + "\n";
    // The bound is needed when more events arrived than were wanted: the extra ones are still
    // printed, while the size check above has already made the result false.
    if (i < want.size() && !same(got[i], want[i])) equal = false;
  }
  for (const auto& e : want) want_text += describe(e) + "\n";
  EXPECT_TRUE(equal) << "got:\n" << got_text << "want:\n" << want_text;
}

// ------------------------------------------------------------ map_line

struct MapCase {
  const char* name;
  ProtocolKind kind;
  // Fed to map_line in this order with one shared TurnState, so an earlier line can change what a
  // later one does.
  std::vector<const char*> lines;
  // The events of all lines joined into one list; a line that yields none leaves no trace here.
  std::vector<BackendEvent> events;
  // Compared field by field: final_text, error, usage and text_streamed. The answered flag is not
  // compared, so setting it in a row changes nothing.
  TurnState state;  // after the last line
  // The output limit in bytes. In the row with limit 9 the result is the JSON text
  // "abcdefghijklmnop" with its quotes, 18 bytes: the opening quote and eight letters are kept,
  // which makes 9, and the note reports the other 9 as truncated.
  std::uint64_t limit = 16'384;
};

TEST(OneShotMapLine, LinesOfBothDialects) {
  using P = ProtocolKind;
  namespace ev = agent_event;
  // After streaming, the dialects leave different states: Cursor Agent's whole message and result
  // are not kept in final_text, while Pi's message_end still stores "Hi" there. For Pi it is
  // therefore text_streamed that stops the answer from being sent a second time. A Cursor result
  // line always leaves a usage value, null when the line has none; a Pi turn_end line leaves usage
  // absent.
  const std::vector<MapCase> cases = {
      // ---- Cursor Agent
      {"cursor system line reports the session and model",
       P::cursor,
       {R"({"type":"system","subtype":"init","session_id":"s1","model":"gpt-x"})"},
       {native("s1"), ag(ev::info("s1", "gpt-x"))},
       {}},
      {"cursor system line without a model or without a session",
       P::cursor,
       {R"({"type":"system","session_id":"s2","model":7})", R"({"type":"system","model":"m"})"},
       {native("s2"), ag(ev::info("s2", std::nullopt))},
       {}},
      {"cursor partial lines stream; the whole message and the result add nothing",
       P::cursor,
       {R"({"type":"assistant","timestamp_ms":1,"message":{"content":[{"type":"text","text":"He"}]}})",
        R"({"type":"assistant","timestamp_ms":null,"message":{"content":[{"text":"l"},{"text":"lo"}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]}})",
        R"({"type":"result","is_error":false,"result":"Hello","usage":{"in":3}})"},
       {ag(ev::text_delta("He")), ag(ev::text_delta("llo"))},
       {.usage = Value(codec::Object{{"in", 3}}), .text_streamed = true}},
      {"cursor without partial lines keeps the later result text",
       P::cursor,
       {R"({"type":"assistant","message":{"content":[{"type":"text","text":"draft"}]}})",
        R"({"type":"result","result":"final"})"},
       {},
       {.final_text = "final", .usage = Value()}},
      {"cursor result that is not a text clears the kept answer",
       P::cursor,
       {R"({"type":"assistant","message":{"content":[{"type":"text","text":"draft"}]}})",
        R"({"type":"result","result":5,"usage":null})"},
       {},
       {.usage = Value()}},
      {"cursor assistant lines without text, or content not a list, do nothing",
       P::cursor,
       {R"({"type":"assistant","timestamp_ms":1,"message":{"content":[{"type":"image"}]}})",
        R"({"type":"assistant","message":{"content":"text"}})"},
       {},
       {}},
      {"cursor reported error with its text",
       P::cursor,
       {R"({"type":"result","is_error":true,"result":"quota"})"},
       {},
       {.error = "quota", .usage = Value()}},
      {"cursor is_error true without a text says error",
       P::cursor,
       {R"({"type":"assistant","message":{"content":[{"text":"kept"}]}})",
        R"({"type":"result","is_error":true,"result":null})"},
       {},
       {.final_text = "kept", .error = "error", .usage = Value()}},
      {"cursor is_error that is not a boolean is no error",
       P::cursor,
       {R"({"type":"result","is_error":"true","result":"fine"})"},
       {},
       {.final_text = "fine", .usage = Value()}},
      {"cursor tool call started and completed",
       P::cursor,
       {R"({"type":"tool_call","subtype":"started","call_id":"c1","tool_call":{"readToolCall":{"args":{"path":"a"}},"other":{}}})",
        R"({"type":"tool_call","subtype":"completed","call_id":"c1","tool_call":{"readToolCall":{"args":{"path":"a"},"result":{"success":{"content":"é"}}}}})"},
       {ag(ev::tool_start("c1", "read", Value(codec::Object{{"path", "a"}}))),
        ag(ev::tool_end("c1", true, R"({"success":{"content":"é"}})", {}))},
       {}},
      {"cursor tool results with error or failure members fail, even null ones",
       P::cursor,
       {R"({"type":"tool_call","subtype":"completed","call_id":"c2","tool_call":{"shellToolCall":{"result":{"error":null}}}})",
        R"({"type":"tool_call","subtype":"completed","call_id":3,"tool_call":{"shellToolCall":{"result":{"failure":"x"}}}})",
        R"({"type":"tool_call","subtype":"completed","call_id":"c4","tool_call":{"editToolCall":{}}})",
        R"({"type":"tool_call","subtype":"completed","call_id":"c5","tool_call":{"grepToolCall":{"result":"plain"}}})"},
       {ag(ev::tool_end("c2", false, R"({"error":null})", {})),
        ag(ev::tool_end("", false, R"({"failure":"x"})", {})),
        ag(ev::tool_end("c4", true, "null", {})),
        ag(ev::tool_end("c5", true, R"("plain")", {}))},
       {}},
      {"cursor tool names lose every trailing ToolCall; an empty call has no name",
       P::cursor,
       {R"({"type":"tool_call","subtype":"started","call_id":"a","tool_call":{"xToolCallToolCall":{"args":[1]}}})",
        R"({"type":"tool_call","subtype":"started","call_id":"b","tool_call":{}})",
        R"({"type":"tool_call","subtype":"started","call_id":"c","tool_call":[{"readToolCall":{}}]})",
        R"({"type":"tool_call","subtype":7,"call_id":"d","tool_call":{"readToolCall":{}}})",
        R"({"type":"tool_call","subtype":"updated","call_id":"e","tool_call":{"readToolCall":{}}})"},
       {ag(ev::tool_start("a", "x", Value(codec::Array{1}))), ag(ev::tool_start("b", "", Value())),
        ag(ev::tool_start("c", "", Value()))},
       {}},
      {"cursor tool output is cut to the limit",
       P::cursor,
       {R"({"type":"tool_call","subtype":"completed","call_id":"c","tool_call":{"readToolCall":{"result":"abcdefghijklmnop"}}})"},
       {ag(ev::tool_end("c", true, "\"abcdefgh… [9 bytes truncated]", {}))},
       {},
       9},
      {"cursor thinking deltas, empty ones too; other thinking lines do nothing",
       P::cursor,
       {R"({"type":"thinking","subtype":"delta","text":"hm"})",
        R"({"type":"thinking","subtype":"delta"})",
        R"({"type":"thinking","subtype":"completed","text":"x"})"},
       {ag(ev::reasoning("hm")), ag(ev::reasoning(""))},
       {}},
      {"cursor lines that are no object or of no known type",
       P::cursor,
       {"42", R"("system")", R"({"type":"user","message":{"content":[{"text":"hi"}]}})",
        R"({"session_id":"s"})"},
       {},
       {}},
      // ---- Pi
      {"pi session line",
       P::pi,
       {R"({"type":"session","version":3,"id":"p1","cwd":"/w"})", R"({"type":"session","id":4})"},
       {native("p1"), ag(ev::info("p1", std::nullopt))},
       {}},
      {"pi streamed text is not repeated by message_end",
       P::pi,
       {R"({"type":"message_update","assistantMessageEvent":{"type":"thinking_delta","delta":"t"}})",
        R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":"Hi"}})",
        R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta"}})",
        R"({"type":"message_update","assistantMessageEvent":{"type":"toolcall_delta","delta":"x"}})",
        R"({"type":"message_end","message":{"role":"assistant","content":[{"type":"text","text":"Hi"}],"usage":{"o":1}}})"},
       {ag(ev::reasoning("t")), ag(ev::text_delta("Hi")), ag(ev::text_delta(""))},
       {.final_text = "Hi", .usage = Value(codec::Object{{"o", 1}}), .text_streamed = true}},
      {"pi message_end: user messages ignored, empty text keeps the earlier answer",
       P::pi,
       {R"({"type":"message_end","message":{"role":"user","content":[{"text":"prompt"}],"usage":1}})",
        R"({"type":"message_end","message":{"role":"assistant","content":[{"text":"one"},{"text":"two"}]}})",
        R"({"type":"message_end","message":{"role":"assistant","content":[],"usage":{"o":2}}})"},
       {},
       {.final_text = "onetwo", .usage = Value(codec::Object{{"o", 2}})}},
      {"pi tool execution start and end",
       P::pi,
       {R"({"type":"tool_execution_start","toolCallId":"t1","toolName":"bash","args":{"command":"ls"}})",
        R"({"type":"tool_execution_start","toolCallId":"t2","toolName":5})",
        R"({"type":"tool_execution_end","toolCallId":"t1","result":{"content":[{"type":"text","text":"a.txt"}]},"isError":true})",
        R"({"type":"tool_execution_end","toolCallId":"t2","result":{"content":[{"type":"text","text":"ok"}]},"isError":"yes"})",
        R"({"type":"tool_execution_end","toolCallId":"t3"})"},
       {ag(ev::tool_start("t1", "bash", Value(codec::Object{{"command", "ls"}}))),
        ag(ev::tool_start("t2", "tool", Value())),
        ag(ev::tool_end("t1", false, "a.txt", {})),
        ag(ev::tool_end("t2", true, "ok", {})),
        ag(ev::tool_end("t3", true, "", {}))},
       {}},
      {"pi turn_end with an error stop, with and without a message",
       P::pi,
       {R"({"type":"turn_end","message":{"stopReason":"stop","errorMessage":"no"}})",
        R"({"type":"turn_end","message":{"stopReason":"error","errorMessage":"rate limited"}})"},
       {},
       {.error = "rate limited"}},
      {"pi turn_end error stop without a message",
       P::pi,
       {R"({"type":"turn_end","message":{"stopReason":"error"}})"},
       {},
       {.error = "model request failed"}},
      {"pi lines of other dialects and kinds do nothing",
       P::pi,
       {"[1]", R"({"type":"system","session_id":"s"})", R"({"type":"agent_end","messages":[]})"},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BackendEvent> out;
    // New for each case, so no answer, error or streamed flag leaks from one row into the next;
    // within a row it lives across all lines.
    TurnState st;
    for (const char* line : c.lines) {
      auto json = agent_json_parse(line);
      // A row with broken JSON ends the whole test here, because the dereference below needs a
      // parsed value. Rows after it are then not run.
      ASSERT_TRUE(json) << line;
      map_line(out, c.kind, *json, st, c.limit);
    }
    expect_events(out, c.events);
    EXPECT_EQ(st.final_text, c.state.final_text);
    EXPECT_EQ(st.error, c.state.error);
    EXPECT_EQ(st.usage, c.state.usage);
    EXPECT_EQ(st.text_streamed, c.state.text_streamed);
  }
}

// ------------------------------------------------------------ command lines

TEST(OneShotTurnArgs, EachDialectsCommandLine) {
  using V = std::vector<std::string>;
  // The flags every Cursor Agent run carries, whatever the access level. Only a custom agent's own
  // arguments may stand before them.
  const V cursor_head = {"--print", "--output-format", "stream-json", "--stream-partial-output",
                         "--trust", "--approve-mcps"};
  // Takes the first list by value, so cursor_head stays unchanged and can start the expected list
  // of several rows.
  auto cat = [](V a, const V& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    AgentSetup setup;
    // Without a value the command line must hold neither --resume nor --session.
    std::optional<std::string> session;
    V want;
  };
  // Starts from the defaults of agent_setup_new and applies only the row's change. A row that
  // leaves access alone thus tests the default level, which gives "--mode ask" for Cursor Agent
  // and the read-only tool list for Pi.
  auto with = [](const char* id, ProtocolKind kind, auto change) {
    AgentSetup s = agent_setup_new(id, kind);
    change(s);
    return s;
  };
  // The rows fix the order as well as the content: own arguments, dialect flags, access flags,
  // session, instructions (only for the id "pi"), model, extra arguments. Cursor Agent then gets
  // "--" and the prompt, so that a prompt starting with a dash is not read as an option.
  const std::vector<Case> cases = {
      {"cursor read-only, nothing else", with("cursor", ProtocolKind::cursor, [](AgentSetup&) {}),
       std::nullopt, cat(cursor_head, {"--mode", "ask", "--", "go"})},
      {"cursor full access with everything",
       with("cursor", ProtocolKind::cursor,
            [](AgentSetup& s) {
              s.access = AccessLevel::full;
              s.model = "gpt-5";
              s.instructions = "ignored: cursor takes none";
              s.extra_args = {"--a", "b"};
            }),
       "sess", cat(cursor_head, {"--force", "--resume", "sess", "--model", "gpt-5", "--a", "b", "--", "go"})},
      {"cursor other access modes add nothing",
       with("mycursor", ProtocolKind::cursor, [](AgentSetup& s) { s.access = AccessLevel::edit; }),
       std::nullopt, cat(cursor_head, {"--", "go"})},
      {"pi with session, instructions, model and extra arguments",
       with("pi", ProtocolKind::pi,
            [](AgentSetup& s) {
              s.access = AccessLevel::full;
              s.instructions = "Be brief.";
              s.model = "m";
              s.extra_args = {"--thinking", "low"};
            }),
       "p1", V{"--mode", "json", "--session", "p1", "--append-system-prompt", "Be brief.",
               "--model", "m", "--thinking", "low"}},
      {"a pi-dialect agent of another id gets no instructions",
       with("mypi", ProtocolKind::pi, [](AgentSetup& s) { s.instructions = "Be brief."; }),
       std::nullopt, V{"--mode", "json", "--tools", "read,grep,find,ls"}},
      // Pi has no level of its own: below edit it gets only the tools that
      // change nothing ("ask" too, since it cannot ask first).
      {"pi at ask gets the read-only tools",
       with("pi", ProtocolKind::pi, [](AgentSetup& s) { s.access = AccessLevel::ask; }),
       std::nullopt, V{"--mode", "json", "--tools", "read,grep,find,ls"}},
      {"pi at edit keeps its tools", with("pi", ProtocolKind::pi, [](AgentSetup& s) { s.access = AccessLevel::edit; }),
       std::nullopt, V{"--mode", "json"}},
      {"cursor at ask runs read-only", with("cursor", ProtocolKind::cursor, [](AgentSetup& s) { s.access = AccessLevel::ask; }),
       std::nullopt, cat(cursor_head, {"--mode", "ask", "--", "go"})},
      // A custom agent's own arguments (a script run by an interpreter, a
      // wrapper's options) come first, before the dialect's.
      {"a custom pi-dialect agent keeps its own arguments",
       with("mypi", ProtocolKind::pi,
            [](AgentSetup& s) {
              s.args = {"/opt/pi/cli.js", "--provider", "mock"};
              s.model = "m";
              s.extra_args = {"--x"};
            }),
       "p1", V{"/opt/pi/cli.js", "--provider", "mock", "--mode", "json", "--tools", "read,grep,find,ls",
               "--session", "p1", "--model", "m", "--x"}},
      {"a custom cursor-dialect agent keeps its own arguments",
       with("mycursor", ProtocolKind::cursor, [](AgentSetup& s) { s.args = {"agent"}; }),
       std::nullopt, cat(cat({"agent"}, cursor_head), {"--mode", "ask", "--", "go"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The prompt is "go" in every row, yet it stands only in the Cursor Agent lists: Pi reads its
    // prompt from standard input, so it must not show up among its arguments.
    EXPECT_EQ(turn_args(c.setup, c.session, "go"), c.want);
  }
}

// ------------------------------------------------------------ whole turns

using mirvane::testing::process_gone;

// Works only with process ids as this test sees them. An id logged inside a sandbox's own
// namespace could name a different process here or none.
bool wait_gone(pid_t pid) { return mirvane::testing::wait_process_gone(pid); }

// Whether every process whose environment holds `entry` ends. A sandboxed
// agent logs the ids of its own process namespace, not ours: its processes
// are known by the environment they share.
bool wait_none_with_env(const std::string& entry) {
  // Scans /proc afresh on each call, so processes started after the previous poll are found too.
  // If /proc cannot be opened, the error code turns the loop into an empty one and the answer is
  // that none is left.
  auto any_left = [&] {
    std::error_code ec;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
      // A process can end between being listed and being read. A failed read counts as an empty
      // environment, which is right for a process that is gone.
      const std::string env = mirvane::platform::read_proc_file(proc.path() / "environ").value_or("");
      std::string var;
      // The entries in environ are separated by NUL bytes, not newlines. Each is compared whole,
      // name and value, so a variable whose value merely starts with the same path does not match.
      for (std::istringstream vars(env); std::getline(vars, var, '\0');)
        if (var == entry) return true;
    }
    return false;
  };
  return mirvane::testing::eventually([&] { return !any_left(); });
}

// Runs whole turns against the scripted agents in a fresh temporary folder per test. A test calls
// setup(), then start(), then turn() as often as it needs, and reads what the scripts saw through
// logged().
struct OneShotFake : ::testing::Test {
  mirvane::testing::TempDir dir;
  // The variable belongs to the whole test process, so it is set before each test and removed
  // after it; otherwise a later test would inherit a path into a deleted folder.
  void SetUp() override { ::setenv("ZORBEL_HOME", (dir.path() / "zorbel").c_str(), 1); }
  void TearDown() override { ::unsetenv("ZORBEL_HOME"); }

  // The stand-in keeps its log in its own state folder: below edit that is
  // all an agent may write.
  std::filesystem::path home() const { return dir.path() / "home"; }
  // The path depends on cursor_, so it names the right file only after setup() has run for the
  // agent in question.
  std::filesystem::path log() const { return home() / (cursor_ ? ".cursor" : ".pi") / "fake.log"; }
  // Set by setup() and read by log(): it tells which agent's state folder holds the log.
  bool cursor_ = false;

  // Installs the dialect's script under dir and returns a setup that runs it. The mode reaches the
  // script through FAKE_MODE and decides how it behaves for the whole backend, since each turn
  // starts it with the same environment.
  AgentSetup setup(const char* id, ProtocolKind kind, std::string mode) {
    const char* script = kind == ProtocolKind::cursor ? "fake_cursor_agent.py" : "fake_pi.py";
    auto path = std::filesystem::path(MIRVANE_SOURCE_DIR) / "src/zorbel/agents/oneshot/testdata" /
                script;
    auto wrapper = dir.path() / (std::string(id) + "-agent");
    // The script itself is the program, beside the test's other files:
    // the sandbox shows a program's folder, not what a wrapper would name.
    std::error_code ec;
    // The file name comes from the id alone, so a test that calls setup() in a loop meets its own
    // earlier copy. copy_file without an overwrite option fails on an existing target, hence the
    // removal; a missing file is no error.
    std::filesystem::remove(wrapper, ec);
    EXPECT_TRUE(std::filesystem::copy_file(path, wrapper, ec)) << ec.message();
    ::chmod(wrapper.c_str(), 0755);
    AgentSetup s = agent_setup_new(id, kind);
    s.commands = {wrapper.string()};
    cursor_ = kind == ProtocolKind::cursor;
    // Must come after cursor_ is set, because log() picks the folder by it. This also creates the
    // home folder above it.
    std::filesystem::create_directories(log().parent_path());
    // HOME and FAKE_LOG have to agree: the log lies in the agent's state folder under this HOME.
    // As the path is unique to the test's folder, the FAKE_LOG entry also serves to recognise the
    // agent's processes later.
    s.env = {{"FAKE_MODE", std::move(mode)}, {"FAKE_LOG", log().string()}, {"HOME", home().string()}};
    s.cwd = dir.path();
    s.backend_generation = 9;
    return s;
  }

  // Returns null after recording a failure, so callers assert on the result before they use it.
  // Only the backend exists afterwards; the script first runs when a turn starts.
  std::unique_ptr<Backend> start(Events& ev, AgentSetup s) {
    auto b = run_async(start_backend(std::move(s), ev.attach()));
    EXPECT_TRUE(b.ok()) << b.error().full();
    return b.ok() ? std::move(*b) : nullptr;
  }

  // Runs one turn to its TurnDone and returns the turn's events.
  std::vector<BackendEvent> turn(Events& ev, Backend& b, std::string prompt) {
    // The collector outlives a turn, so the events of the turn before are dropped first; the
    // returned list then covers this turn alone.
    ev.seen.clear();
    auto st = run_async(start_turn(b, std::move(prompt)));
    EXPECT_TRUE(st.ok()) << st.error().full();
    // start_turn returns while the process is still running, so the turn's events are complete
    // only once TurnDone has been received.
    EXPECT_TRUE(ev.wait<backend::TurnDone>());
    // Nothing may follow TurnDone.
    EXPECT_FALSE(ev.rx.receive(100ms));
    return ev.seen;
  }

  // What the stand-in logged, one entry per run or helper.
  std::vector<Value> logged() const {
    // Can be called while the script is still writing. A file that does not exist yet gives an
    // empty list, and a line that does not parse, such as one written only in part, is skipped and
    // found whole by a later call.
    std::vector<Value> out;
    std::ifstream f(log());
    for (std::string line; std::getline(f, line);)
      if (auto entry = agent_json_parse(line)) out.push_back(std::move(*entry));
    return out;
  }
};

using Args = std::vector<std::string>;

TEST_F(OneShotFake, CursorTurnStreamsAndTheNextTurnResumes) {
  Events ev;
  AgentSetup s = setup("cursor", ProtocolKind::cursor, "normal");
  s.access = AccessLevel::full;
  s.model = "fake-model";
  s.extra_args = {"--x", "1"};
  auto b = start(ev, s);
  ASSERT_TRUE(b);
  // The leading dash is deliberate: it shows that the prompt arrives as text after "--" and is not
  // taken for an option.
  auto events = turn(ev, *b, "-fix it");
  namespace e = agent_event;
  expect_events(events,
                {native("cur-sess-1"), ag(e::info("cur-sess-1", "fake-model")),
                 ag(e::reasoning("pondering")),
                 ag(e::tool_start("c1", "read", Value(codec::Object{{"path", "notes.txt"}}))),
                 ag(e::tool_end("c1", true, R"({"success":{"content":"hi"}})", {})),
                 ag(e::text_delta("Hel")), ag(e::text_delta("lo")),
                 done("completed", std::nullopt, Value(codec::Object{{"inputTokens", 7}, {"outputTokens", 2}}))});
  // The id was reported by the run itself; the setup gave none. It is what the second turn below
  // must pass on with --resume.
  EXPECT_EQ(b->session->id, "cur-sess-1");

  // The events of this turn are not looked at: it runs only so that the log gets a second command
  // line.
  turn(ev, *b, "again");
  auto runs = logged();
  ASSERT_EQ(runs.size(), 2u);
  const Args head = {"--print", "--output-format", "stream-json", "--stream-partial-output",
                     "--trust", "--approve-mcps", "--force"};
  Args first = head, second = head;
  first.insert(first.end(), {"--model", "fake-model", "--x", "1", "--", "-fix it"});
  second.insert(second.end(),
                {"--resume", "cur-sess-1", "--model", "fake-model", "--x", "1", "--", "again"});
  EXPECT_EQ(json_strings(json_at(runs[0], "args")), first);
  EXPECT_EQ(json_strings(json_at(runs[1], "args")), second);
  // Cursor Agent has its prompt on the command line, so its standard input must be empty.
  EXPECT_EQ(json_at(runs[0], "stdin"), "");
}

TEST_F(OneShotFake, CursorWholeAnswerIsSentOnceBeforeTurnDone) {
  Events ev;
  AgentSetup s = setup("cursor", ProtocolKind::cursor, "whole");
  // A native id in the definition is continued by the very first run, before any run of this
  // backend has reported a session.
  s.native_id = "earlier";
  auto b = start(ev, s);
  ASSERT_TRUE(b);
  auto events = turn(ev, *b, "q");
  // The answer was not streamed, so it goes out as one text_delta after the output has been read
  // and before TurnDone. Value() expects a usage that is present but null.
  expect_events(events, {native("earlier"), ag(agent_event::info("earlier", "fake-model")),
                         ag(agent_event::text_delta("The whole answer")),
                         done("completed", std::nullopt, Value())});
  auto runs = logged();
  ASSERT_EQ(runs.size(), 1u);
  auto args = json_strings(json_at(runs[0], "args"));
  // Skips the six fixed arguments, --print to --approve-mcps, and checks the rest. The setup left
  // access at its default, hence "--mode ask".
  EXPECT_EQ(Args(args.begin() + 6, args.end()),
            (Args{"--mode", "ask", "--resume", "earlier", "--", "q"}));
}

TEST_F(OneShotFake, PiTurnTakesThePromptOnStandardInput) {
  Events ev;
  AgentSetup s = setup("pi", ProtocolKind::pi, "normal");
  s.instructions = "Be brief.";
  s.model = "pm";
  s.extra_args = {"--thinking", "low"};
  auto b = start(ev, s);
  ASSERT_TRUE(b);
  // A line break and a non-ASCII letter show that the prompt passes through standard input
  // unchanged; the script's echo brings the same text back as a text_delta.
  const std::string prompt = "hello\nwörld";
  auto events = turn(ev, *b, prompt);
  namespace e = agent_event;
  expect_events(events,
                {native("pi-sess-1"), ag(e::info("pi-sess-1", std::nullopt)), ag(e::reasoning("hmm")),
                 ag(e::tool_start("t1", "bash", Value(codec::Object{{"command", "ls"}}))),
                 ag(e::tool_end("t1", true, "a.txt", {})), ag(e::text_delta("Echo: ")),
                 ag(e::text_delta(prompt)),
                 done("completed", std::nullopt, Value(codec::Object{{"input", 11}, {"output", 3}}))});

  turn(ev, *b, "next");
  auto runs = logged();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(json_at(runs[0], "stdin"), prompt);
  EXPECT_EQ(json_strings(json_at(runs[0], "args")),
            (Args{"--mode", "json", "--tools", "read,grep,find,ls", "--append-system-prompt",
                  "Be brief.", "--model", "pm", "--thinking", "low"}));
  // The session is continued because the first turn finished its answer; for Pi an id that was
  // only reported does not count as saved. Its place is after the access flags and before the
  // instructions.
  EXPECT_EQ(json_strings(json_at(runs[1], "args")),
            (Args{"--mode", "json", "--tools", "read,grep,find,ls", "--session", "pi-sess-1",
                  "--append-system-prompt", "Be brief.", "--model", "pm", "--thinking", "low"}));
  EXPECT_EQ(json_at(runs[1], "stdin"), "next");
}

TEST_F(OneShotFake, PiAnswerWithoutStreamingIsSentAtTheEnd) {
  Events ev;
  auto b = start(ev, setup("pi", ProtocolKind::pi, "whole"));
  ASSERT_TRUE(b);
  auto events = turn(ev, *b, "q");
  // Needed before the iterator arithmetic below: with fewer than two events, end() - 2 would point
  // before the list.
  ASSERT_GE(events.size(), 2u);
  // Only the last two events matter here: the kept answer must come directly before TurnDone,
  // whatever the script sent earlier.
  expect_events({events.end() - 2, events.end()},
                {ag(agent_event::text_delta("Said once")),
                 done("completed", std::nullopt, Value(codec::Object{{"input", 11}, {"output", 3}}))});
}

TEST_F(OneShotFake, FailedTurns) {
  struct Case {
    const char* name;
    ProtocolKind kind;
    const char* mode;
    std::string error;
  };
  // The rows follow the order in which a failure text is chosen: the agent's own error first, even
  // with exit code 0, then the last standard-error lines, and the exit status only when there is
  // neither.
  const std::vector<Case> cases = {
      {"the agent's own error wins over exit code 0", ProtocolKind::cursor, "reported-error",
       "quota exhausted"},
      {"a non-zero exit reports the last standard-error lines", ProtocolKind::cursor,
       "stderr-exit", "error: not logged in\nrun cursor-agent login"},
      {"a silent non-zero exit reports the exit status", ProtocolKind::cursor, "silent-exit",
       "exited with exit code: 1"},
      {"a model error stop fails a turn that exits with 0", ProtocolKind::pi, "model-error",
       "model request failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new collector for each row, so the events of one failed turn cannot be taken for those of
    // the next.
    Events ev;
    auto b = start(ev, setup(c.kind == ProtocolKind::cursor ? "cursor" : "pi", c.kind, c.mode));
    ASSERT_TRUE(b);
    auto events = turn(ev, *b, "q");
    ASSERT_FALSE(events.empty());
    const auto* d = std::get_if<backend::TurnDone>(&events.back());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->outcome, TurnOutcome::failed);
    EXPECT_EQ(d->error, c.error);
  }
}

TEST_F(OneShotFake, CancelAndShutdownKillTheTurnsProcessTree) {
  // Four passes: cancel and shutdown, each at full access and at read-only, where the agent runs
  // in a sandbox and process ids cannot be compared.
  for (const char* access : {"full", "read_only"})
  for (bool shutdown : {false, true}) {
    SCOPED_TRACE(std::string(shutdown ? "shutdown" : "cancel") + " at " + access);
    // Clears the entries of the previous pass, so that the wait for two entries below counts this
    // pass only. On the first pass there is no log yet, and remove() then just returns false.
    std::filesystem::remove(log());
    Events ev;
    AgentSetup s = setup("cursor", ProtocolKind::cursor, "hang");
    s.access = stored_access_level(access);
    auto b = start(ev, s);
    ASSERT_TRUE(b);
    ev.seen.clear();
    // Calls start_turn directly, because turn() would wait for a TurnDone that the hanging script
    // does not bring about by itself.
    ASSERT_TRUE(run_async(start_turn(*b, "q")).ok());
    // The stand-in logs its run, then its helper.
    std::vector<Value> runs;
    // Killing before both entries are there would not show that the helper dies with the agent.
    // The result of the wait is not used: the assertion below reports a timeout by the number of
    // entries.
    mirvane::testing::eventually([&] {
      runs = logged();
      return runs.size() >= 2;
    });
    ASSERT_EQ(runs.size(), 2u);
    // The second entry is the helper's and carries both ids, the agent's as "self" and the child's
    // as "helper".
    pid_t agent = json_int(json_at(runs[1], "self")), helper = json_int(json_at(runs[1], "helper"));

    // No permission is ever open: an answer does nothing.
    EXPECT_TRUE(run_async(answer_permission(*b, "r1", PermissionDecision::allow)).ok());
    if (shutdown) {
      shutdown_backend(std::move(b));
    } else {
      EXPECT_TRUE(run_async(cancel_turn(*b)).ok());
    }

    // In the shutdown passes the backend is already gone here. TurnDone still arrives because the
    // task that reports the end holds its own share of the slot, the turn state and the event
    // sender.
    const auto* d = ev.wait<backend::TurnDone>(60s);
    ASSERT_TRUE(d);
    // The kill took the process out of the slot first, so its death counts as aborted and carries
    // no error, although the process did not exit with 0.
    EXPECT_EQ(d->outcome, TurnOutcome::aborted);
    EXPECT_EQ(d->error, std::nullopt);
    // Only at full access are the logged ids those of this test's namespace. The environment check
    // below covers both levels.
    if (std::string_view(access) == "full") {
      EXPECT_TRUE(wait_gone(agent));
      EXPECT_TRUE(wait_gone(helper));
    }
    EXPECT_TRUE(wait_none_with_env("FAKE_LOG=" + log().string()));
    // No turn runs now: a cancel kills nothing and succeeds.
    if (b) {
      // After a shutdown b is null, as it was moved away, so this second cancel runs only in the
      // cancel passes.
      EXPECT_TRUE(run_async(cancel_turn(*b)).ok());
    }
  }
}

TEST_F(OneShotFake, StartFailures) {
  Events ev;
  AgentSetup s = agent_setup_new("cursor", ProtocolKind::cursor);
  // The name cannot be found on PATH, so start_backend itself fails, before there is a backend or
  // a process.
  s.commands = {"no-such-cursor-agent"};
  auto missing = run_async(start_backend(s, ev.attach()));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().full(),
            "agent `cursor` is not installed (looked for no-such-cursor-agent on PATH)");

  // A Pi agent that closes its input before reading the prompt: the write
  // fails, the turn does not start and the process is killed.
  {
    auto pi = start(ev, setup("pi", ProtocolKind::pi, "closed-input"));
    ASSERT_TRUE(pi);
    // The prompt is 1 << 20 = 1,048,576 bytes, far more than the 64 KiB a Linux pipe holds by
    // default. A short prompt could fit into the buffer and be written without an error before the
    // script closes its end.
    auto failed = run_async(start_turn(*pi, std::string(1 << 20, 'x')));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().full(), "write the prompt to pi: Broken pipe");
    // A failed start must leave the slot empty, or a later cancel would act on a process that is
    // already dead.
    EXPECT_EQ(pi->child->child, nullptr);
    auto runs = logged();
    ASSERT_EQ(runs.size(), 1u);
    // It ran sandboxed: its logged id is its sandbox's own.
    EXPECT_TRUE(wait_none_with_env("FAKE_LOG=" + log().string()));
    // The caller learns of the failure from the returned status alone; no TurnDone may follow for
    // a turn that never started.
    EXPECT_FALSE(ev.rx.receive(200ms));
  }

  // Made directly, without start_backend, so the executable is not looked up first and its absence
  // shows only when the turn tries to start it.
  Backend b(dir.path() / "gone", s, ev.attach());
  auto st = run_async(start_turn(b, "q"));
  ASSERT_FALSE(st.ok());
  // Compares message(), the outermost text, without the cause that full() appends, as in the
  // "Broken pipe" check above.
  EXPECT_EQ(st.error().message(), "spawn " + (dir.path() / "gone").string());
  EXPECT_FALSE(ev.rx.receive(200ms));
}

}  // namespace
}  // namespace zorbel::oneshot
