// The session start of every protocol: how it finds and starts the agent,
// the command lines and first messages, and the permission answers and
// interrupts going through the one handle. Claude Code and the ACP agent are
// stand-in scripts that record what they were given.
#include "zorbel/agents/backends/backend.h"

#include "eventually.h"

#include "backend_events.h"
#include "base/files.h"
#include "run_async.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <csignal>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include "json_text.h"

namespace zorbel {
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
namespace fs = std::filesystem;

// A file that does not exist yet gives an empty list, because the stream fails to open and the
// first getline fails. That lets wait_lines poll for a log before the script has created it. A
// last line without a newline counts too.
std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

// Polls until the file holds at least `n` lines.
std::vector<std::string> wait_lines(const fs::path& file, std::size_t n) {
  std::vector<std::string> lines;
  mirvane::testing::eventually([&] {
    lines = read_lines(file);
    return lines.size() >= n;
  });
  // Hands back what the last poll read, so the tests still check the content themselves.
  return lines;
}

// The position of the first match, or -1 when there is none. The type is signed so that -1
// compares as less than 0; tests rely on that to tell a missing flag from one at position 0.
std::ptrdiff_t index_of(const std::vector<std::string>& v, std::string_view s) {
  auto it = std::find(v.begin(), v.end(), s);
  return it == v.end() ? -1 : it - v.begin();
}

// Gives each test a temporary folder and points ZORBEL_HOME below it, so files the backends write,
// such as run/claude-abc.md, land there. The variable belongs to the whole process, so TearDown
// removes it again.
struct BackendStart : ::testing::Test {
  mirvane::testing::TempDir dir;
  void SetUp() override { ::setenv("ZORBEL_HOME", (dir.path() / "zorbel").c_str(), 1); }
  void TearDown() override { ::unsetenv("ZORBEL_HOME"); }

  // The stand-ins keep their logs in their own state folder (under a home of
  // the test's): below edit that is all an agent may write.
  fs::path logs_;
  fs::path args_log() const { return logs_ / "args.log"; }
  fs::path stdin_log() const { return logs_ / "stdin.log"; }
  // Must run before args_log() or stdin_log() is used, since both build on logs_. The folder lies
  // under the same home that the setups pass as HOME: ".claude" becomes home/.claude in the test's
  // folder.
  void own_logs(const std::string& folder) {
    logs_ = dir.path() / "home" / folder;
    fs::create_directories(logs_);
  }

  fs::path script(const std::string& name, const std::string& body) {
    fs::path p = dir.path() / name;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a path.
    EXPECT_TRUE(mirvane::base::write_file_atomic(p, "#!/bin/sh\n" + body).ok());
    ::chmod(p.c_str(), 0755);
    return p;
  }

  // A Claude Code stand-in: reports version 2.1 (instructions go in a file),
  // records its arguments and everything written to it, and asks for one
  // tool permission after another.
  AgentSetup claude_setup() {
    // Comes first because the log paths are pasted into the script text below.
    own_logs(".claude");
    fs::path bin = script("claude", R"sh(if [ "$1" = "--version" ]; then echo "2.1.9 (Claude Code)"; exit 0; fi
for a in "$@"; do printf '%s\n' "$a"; done > ")sh" + args_log().string() + R"sh("
printf '%s\n' '{"type":"control_request","request_id":"ask-1","request":{"subtype":"can_use_tool","tool_name":"Write","input":{"path":"a.txt"}}}'
printf '%s\n' '{"type":"control_request","request_id":"ask-2","request":{"subtype":"can_use_tool","tool_name":"Edit","input":{"path":"b.txt","n":[1,2]}}}'
cat > ")sh" + stdin_log().string() + "\"\n");
    AgentSetup s = agent_setup_new("claude", ProtocolKind::claude);
    s.commands = {bin.string()};
    s.env = {{"HOME", (dir.path() / "home").string()}};
    s.cwd = dir.path();
    s.backend_generation = 4;
    return s;
  }

  // Our ACP fixture agent behind a script that records its arguments and
  // everything written to it.
  AgentSetup acp_setup(std::string id) {
    // The id also names the log folder and the script: "omp" gives home/.omp and acp-omp. It is
    // moved into the setup only after both are made, so new uses of it belong above that move.
    own_logs("." + id);
    // The agent's script beside the stand-in, whose folder the sandbox
    // shows: the one in the source tree is only named inside the wrapper.
    const fs::path agent = dir.path() / "agent.mjs";
    std::error_code ec;
    // Overwriting is needed because one test calls this several times in the same folder; without
    // it the second copy would fail on the existing file.
    fs::copy_file(fs::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/acp-agent/agent.mjs", agent,
                  fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    // The arguments are logged before tee starts, so the agent sees no input until that log is
    // complete. tee then copies each message both to the log and to node, whose output goes
    // straight back as the script's own.
    fs::path bin = script("acp-" + id, R"sh(for a in "$@"; do printf '%s\n' "$a"; done > ")sh" +
                                           args_log().string() + "\"\ntee \"" +
                                           stdin_log().string() + "\" | node \"" + agent.string() +
                                           "\"\n");
    AgentSetup s = agent_setup_new(std::move(id), ProtocolKind::acp);
    s.commands = {bin.string()};
    s.args = {"--acp"};
    s.env = {{"ACP_SDK_DIR",
              (mirvane::testing::test_agents_dir() / "node_modules/@agentclientprotocol/sdk").string()},
             {"HOME", (dir.path() / "home").string()}};
    s.cwd = dir.path();
    s.backend_generation = 5;
    return s;
  }
};

// Two command names check that the message lists them all, joined by a comma. The same text is
// expected for all five kinds because the lookup comes before the choice of protocol.
TEST(BackendStartFailures, MissingExecutableFailsFirstForEveryProtocol) {
  for (auto kind : {ProtocolKind::claude, ProtocolKind::codex, ProtocolKind::acp,
                    ProtocolKind::cursor, ProtocolKind::pi}) {
    auto [tx, rx] = EventQueue::make();
    AgentSetup s = agent_setup_new("gemini", kind);
    s.commands = {"gemini-not-here", "gemini-nor-here"};
    auto started = run_async(start_backend_session(s, tx));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().full(),
              "agent `gemini` is not installed (looked for gemini-not-here, gemini-nor-here on PATH)");
    EXPECT_FALSE(rx.try_receive()) << "nothing is queued";
  }
}

TEST(BackendStartOneShot, StartsNothingUntilThePrompt) {
  for (auto kind : {ProtocolKind::cursor, ProtocolKind::pi}) {
    auto [tx, rx] = EventQueue::make();
    AgentSetup s = agent_setup_new("pi", kind);
    s.commands = {"/bin/true"};
    // An earlier conversation id has to end up in the backend's session, ready for the first
    // prompt, though nothing runs yet.
    s.native_id = "earlier";
    auto started = run_async(start_backend_session(s, tx));
    ASSERT_TRUE(started.ok()) << started.error().full();
    auto* one = std::get_if<std::unique_ptr<oneshot::Backend>>(&*started);
    // Checks both that the handle holds the one-shot kind and that its pointer is not null, since
    // the lines below go through it.
    ASSERT_TRUE(one && *one);
    EXPECT_EQ((*one)->program, "/bin/true");
    EXPECT_EQ((*one)->session->id, "earlier");
    EXPECT_FALSE((*one)->child->child) << "no process runs";
    EXPECT_FALSE(rx.try_receive()) << "nothing is queued";
    // No turn runs: a cancel kills nothing; one-shot agents never ask.
    EXPECT_TRUE(run_async(cancel_turn(*started)).ok());
    EXPECT_TRUE(run_async(answer_permission(*started, "1", PermissionDecision::deny)).ok());
    // Shutting down has to work as well when no process was ever started.
    shutdown_backend(std::move(*started));
  }
}

TEST(BackendStartFailures, AProgramThatCannotStartNamesItsPath) {
  // The executable override is taken as it is, so the spawn itself fails.
  ::setenv("ZORBEL_SPAWN_TEST_BIN", "/nonexistent/agent-program", 1);
  // The one-shot kinds are left out because their start spawns no process, so it has no spawn that
  // could fail.
  for (auto kind : {ProtocolKind::claude, ProtocolKind::codex, ProtocolKind::acp}) {
    auto [tx, rx] = EventQueue::make();
    AgentSetup s = agent_setup_new("spawn-test", kind);
    s.commands = {"whatever"};
    auto started = run_async(start_backend_session(s, tx));
    ASSERT_FALSE(started.ok());
    // rfind with position 0 is a prefix test: only the start of the message is fixed, and the
    // system's reason after the colon may vary.
    EXPECT_EQ(started.error().full().rfind("spawn /nonexistent/agent-program: ", 0), 0u)
        << started.error().full();
  }
  ::unsetenv("ZORBEL_SPAWN_TEST_BIN");
}

TEST_F(BackendStart, ClaudeContinuesItsConversationAndAnswersThroughTheHandle) {
  Events ev;
  AgentSetup s = claude_setup();
  s.native_id = "abc";
  s.instructions = "Be brief.";
  s.ephemeral = true;
  s.access = AccessLevel::read_only;
  s.extra_args = {"--extra"};
  auto started = run_async(start_backend_session(s, ev.attach()));
  ASSERT_TRUE(started.ok()) << started.error().full();
  AgentBackend backend = std::move(*started);

  // The conversation id is the first thing queued.
  auto* ask = ev.wait<backend::PermissionAsk>(30s);
  ASSERT_TRUE(ask);
  ASSERT_FALSE(ev.seen.empty());
  // The wait above was for a question, yet the events that came before it stay in ev.seen, so
  // their order can still be checked.
  ASSERT_TRUE(std::holds_alternative<backend::NativeId>(ev.seen.front()));
  EXPECT_EQ(std::get<backend::NativeId>(ev.seen.front()).id, "abc");
  EXPECT_EQ(ask->request_id, "ask-1");

  // The script finishes this log before it prints a question, and ask-1 has already arrived, so
  // the whole command line is there and not just its first line.
  auto args = wait_lines(args_log(), 1);
  EXPECT_GE(index_of(args, "--resume"), 0);
  // The log has one argument per line, so a flag's value is the entry right after it.
  EXPECT_EQ(args[index_of(args, "--resume") + 1], "abc");
  EXPECT_EQ(index_of(args, "--session-id"), -1);
  EXPECT_EQ(index_of(args, "--permission-prompt-tool"), -1) << "read_only asks nothing";
  // The file is named after the conversation: id "abc" gives claude-abc.md in the run folder under
  // ZORBEL_HOME.
  fs::path file = dir.path() / "zorbel" / "run" / "claude-abc.md";
  auto at_file = index_of(args, "--append-system-prompt-file");
  ASSERT_GE(at_file, 0);
  EXPECT_EQ(args[at_file + 1], file.string());
  EXPECT_EQ(*mirvane::base::read_file(file), "Be brief.");
  // No persistence right after the instructions, before the extra arguments.
  EXPECT_EQ(args[at_file + 2], "--no-session-persistence");
  EXPECT_EQ(args[at_file + 3], "--extra");
  // The flag, its path, --no-session-persistence and --extra take up at_file to at_file + 3, so
  // this size proves that nothing follows --extra.
  EXPECT_EQ(args.size(), std::size_t(at_file + 4));

  // Deny is answered once; a second answer and an unknown id write nothing.
  ASSERT_TRUE(run_async(answer_permission(backend, "ask-1", PermissionDecision::deny)).ok());
  ASSERT_TRUE(run_async(answer_permission(backend, "ask-1", PermissionDecision::allow)).ok());
  ASSERT_TRUE(run_async(answer_permission(backend, "never-asked", PermissionDecision::allow)).ok());
  // Allowing for the session is a plain allow with the input as it came.
  for (int i = 0; i < 120 && ev.seen.size() < 3; ++i) ev.wait<backend::Exited>(1s);
  // These are the NativeId, ask-1 and ask-2. The loop above waits for an Exited that is not due
  // yet, simply to take in events for up to a second at a time.
  ASSERT_EQ(ev.seen.size(), 3u);
  ASSERT_EQ(std::get<backend::PermissionAsk>(ev.seen[2]).request_id, "ask-2");
  ASSERT_TRUE(run_async(answer_permission(backend, "ask-2", PermissionDecision::allow_session)).ok());
  // Two interrupts count up from 1.
  ASSERT_TRUE(run_async(cancel_turn(backend)).ok());
  ASSERT_TRUE(run_async(cancel_turn(backend)).ok());
  // Five lines are the opening request, the deny, the allow and two interrupts. Had the repeated
  // answer to ask-1 or the one to never-asked been written, it would stand before the answer to
  // ask-2 and break the comparison.
  auto written = wait_lines(stdin_log(), 5);
  EXPECT_EQ(written, (std::vector<std::string>{
                         R"({"type":"control_request","request_id":"zorbel-init","request":{"subtype":"initialize","hooks":null}})",
                         R"({"type":"control_response","response":{"subtype":"success","request_id":"ask-1","response":{"behavior":"deny","message":"The user denied this action."}}})",
                         R"({"type":"control_response","response":{"subtype":"success","request_id":"ask-2","response":{"behavior":"allow","updatedInput":{"path":"b.txt","n":[1,2]}}}})",
                         R"({"type":"control_request","request_id":"zorbel-int-1","request":{"subtype":"interrupt"}})",
                         R"({"type":"control_request","request_id":"zorbel-int-2","request":{"subtype":"interrupt"}})"}));

  shutdown_backend(std::move(backend));
  // The end of the process is awaited before the file is looked for.
  EXPECT_TRUE(ev.wait<backend::Exited>(30s));
  EXPECT_FALSE(fs::exists(file)) << "the instructions file goes with the backend";
}

TEST_F(BackendStart, ClaudeNewConversationGetsARandomSessionId) {
  Events ev;
  AgentSetup s = claude_setup();
  s.access = AccessLevel::ask;
  auto started = run_async(start_backend_session(s, ev.attach()));
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto* id = ev.wait<backend::NativeId>(30s);
  ASSERT_TRUE(id);
  // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      id->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id->id;
  auto args = wait_lines(args_log(), 1);
  auto at = index_of(args, "--session-id");
  ASSERT_GE(at, 0);
  // The id reported to the session and the one given to the program must be the same, or a later
  // --resume would name another conversation.
  EXPECT_EQ(args[at + 1], id->id);
  EXPECT_EQ(index_of(args, "--resume"), -1);
  EXPECT_EQ(index_of(args, "--no-session-persistence"), -1);
  auto mode = index_of(args, "--permission-mode");
  ASSERT_GE(mode, 0);
  // At the ask level questions are routed over stdio, unlike read_only, where the prompt tool flag
  // is absent.
  EXPECT_EQ(std::vector<std::string>(args.begin() + mode, args.begin() + mode + 4),
            (std::vector<std::string>{"--permission-mode", "default", "--permission-prompt-tool",
                                      "stdio"}));
  // An agent that already ended shuts down without fuss.
  ::kill(*std::get<std::unique_ptr<claude::Backend>>(*started)->child->pid(), SIGKILL);
  // Waiting for Exited makes sure that the shutdown below meets a process that has already ended.
  EXPECT_TRUE(ev.wait<backend::Exited>(30s));
  shutdown_backend(std::move(*started));
}

// Builds the command line directly, without starting a process. Each row gives a stored access
// text and the flags it must turn into; the rest of the line is the same for every row, so the
// order is checked too.
TEST(ClaudeCommandLine, AccessRowsAndOrder) {
  struct Case {
    const char* access;
    std::vector<std::string> want;
  } cases[] = {
      {"read_only",
       {"--permission-mode", "dontAsk", "--allowedTools",
        "Read,Grep,Glob,LS,WebSearch,WebFetch,TodoWrite,NotebookRead"}},
      {"full", {"--dangerously-skip-permissions"}},
      {"edit", {"--permission-mode", "acceptEdits", "--permission-prompt-tool", "stdio"}},
      {"ask", {"--permission-mode", "default", "--permission-prompt-tool", "stdio"}},
      // Any other text is no level and reads as the lowest.
      {"Full", {"--permission-mode", "dontAsk", "--allowedTools", "Read,Grep,Glob,LS,WebSearch,WebFetch,TodoWrite,NotebookRead"}},
      {"", {"--permission-mode", "dontAsk", "--allowedTools", "Read,Grep,Glob,LS,WebSearch,WebFetch,TodoWrite,NotebookRead"}},
  };
  for (const auto& c : cases) {
    AgentSetup s = agent_setup_new("claude", ProtocolKind::claude);
    // The match is case-sensitive: "full" skips the permission checks, while "Full" falls back to
    // the read-only flags.
    s.access = stored_access_level(c.access);
    s.model = "m";
    s.effort = "high";
    std::vector<std::string> want = {"-p", "--input-format", "stream-json", "--output-format",
                                     "stream-json", "--verbose", "--include-partial-messages"};
    // The access flags go between the fixed streaming flags and the model, effort and session id.
    // The instruction arguments passed to command_args come last.
    want.insert(want.end(), c.want.begin(), c.want.end());
    want.insert(want.end(), {"--model", "m", "--effort", "high", "--session-id", "sid",
                             "--append-system-prompt", "x"});
    EXPECT_EQ(claude::command_args(s, "sid", {"--append-system-prompt", "x"}), want) << c.access;
  }
}

// Runs the same setup under three agent ids. Only the id differs, so a difference in the command
// line can come only from it.
TEST_F(BackendStart, OnlyOmpGetsTheInstructionsOnItsAcpCommandLine) {
  struct Case {
    const char* id;
    bool on_command_line;
  } cases[] = {{"omp", true}, {"gemini", false}, {"zari", false}};
  for (const auto& c : cases) {
    Events ev;
    fs::remove(args_log());
    AgentSetup s = acp_setup(c.id);
    s.instructions = "Be brief.";
    s.isolation_home = dir.path() / "iso";
    s.extra_args = {"--extra"};
    auto started = run_async(start_backend_session(s, ev.attach()));
    ASSERT_TRUE(started.ok()) << c.id << ": " << started.error().full();
    // Read without polling: the start returns after the handshake, and the agent could answer that
    // only once the script had logged its arguments.
    auto args = read_lines(args_log());
    ASSERT_FALSE(args.empty()) << c.id;
    EXPECT_EQ(args.front(), "--acp") << c.id;
    EXPECT_EQ(args.back(), "--extra") << c.id;
    auto at = index_of(args, "--append-system-prompt");
    if (!c.on_command_line) {
      EXPECT_EQ(at, -1) << c.id;
    } else {
      // After the arguments and the isolation arguments, before the extra.
      std::vector<std::string> want = {"--acp", "--session-dir", (dir.path() / "iso/sessions").string(),
                                       "--append-system-prompt", "Be brief.", "--extra"};
      // The isolation home dir/iso shows up as --session-dir with dir/iso/sessions. Comparing the
      // whole list fixes the order as well as the content.
      EXPECT_EQ(args, want);
    }
    auto* acp = std::get_if<std::unique_ptr<acp::Backend>>(&*started);
    ASSERT_TRUE(acp && *acp);
    EXPECT_EQ((*acp)->agent_id, c.id);
    // The fixture agent hands out this id, so finding it here shows that the session was opened
    // before the start returned.
    EXPECT_EQ((*acp)->session_id, "fake-session-1");
    ASSERT_TRUE(ev.wait<backend::NativeId>(30s));
    // No turn runs: cancelling sends only session/cancel and succeeds.
    EXPECT_TRUE(run_async(cancel_turn(*started)).ok());
    EXPECT_TRUE(run_async(answer_permission(*started, "1", PermissionDecision::allow)).ok());
    shutdown_backend(std::move(*started));
    // Each round ends its agent before the next one copies agent.mjs over the same path.
    EXPECT_TRUE(ev.wait<backend::Exited>(30s));
  }
}

TEST_F(BackendStart, AcpCancelAnswersEveryOpenQuestionThenCancelsTheSession) {
  Events ev;
  auto started = run_async(start_backend_session(acp_setup("fake"), ev.attach()));
  ASSERT_TRUE(started.ok()) << started.error().full();
  // A reference into the handle, which therefore has to stay in place until the prompts below are
  // done.
  auto& acp = *std::get<std::unique_ptr<acp::Backend>>(*started);
  // Two prompts at once, each waiting on a permission question.
  for (int i = 0; i < 2; ++i)
    mirvane::testing::start_async(acp::prompt_turn(acp::begin_prompt(acp, "tool"), acp.peer,
                                                   acp.state, acp.events, acp.generation));
  std::vector<std::string> asked;
  for (int i = 0; i < 120 && asked.size() < 2; ++i) {
    // No turn can end while its question is open, so this wait is only there to collect events.
    // The list is rebuilt from all of ev.seen each time, so no question is counted twice.
    ev.wait<backend::TurnDone>(1s);
    asked.clear();
    for (const auto& e : ev.seen)
      if (auto* a = std::get_if<backend::PermissionAsk>(&e)) asked.push_back(a->request_id);
  }
  ASSERT_EQ(asked.size(), 2u);

  ASSERT_TRUE(run_async(cancel_turn(*started)).ok());
  std::vector<std::string> withdrawn;
  for (int i = 0; i < 120 && withdrawn.size() < 2; ++i) {
    ev.wait<backend::Exited>(1s);  // takes in what arrived
    withdrawn.clear();
    for (const auto& e : ev.seen)
      if (auto* c = std::get_if<backend::PermissionCancelled>(&e)) withdrawn.push_back(c->request_id);
  }
  // Both lists are sorted because the questions may be withdrawn in another order than they were
  // asked. Equal lists then mean that each question was withdrawn exactly once.
  std::sort(asked.begin(), asked.end());
  std::sort(withdrawn.begin(), withdrawn.end());
  EXPECT_EQ(withdrawn, asked);
  // The questions are closed: answering them writes nothing.
  for (const auto& id : asked)
    ASSERT_TRUE(run_async(answer_permission(*started, id, PermissionDecision::allow)).ok());
  int done = 0;
  for (int i = 0; i < 120 && done < 2; ++i) {
    ev.wait<backend::Exited>(1s);
    // Counted afresh on each pass, as ev.seen keeps the earlier events; each TurnDone adds 1. Both
    // prompts must still end after the cancel.
    done = 0;
    for (const auto& e : ev.seen) done += std::holds_alternative<backend::TurnDone>(e);
  }
  EXPECT_EQ(done, 2);

  // Two "cancelled" answers, then session/cancel, and nothing else after
  // the prompts.
  std::vector<std::string> after_prompts;
  for (const auto& line : read_lines(stdin_log())) {
    Value m = mirvane::testing::json(line);
    // Leaves out the handshake and the two prompts, so what remains is what the cancel and the
    // late answers caused.
    if (json_string_or(m, "method", "") == "session/prompt" || json_string_or(m, "method", "") == "initialize" ||
        json_string_or(m, "method", "") == "session/new")
      continue;
    // An answer carries a result and is kept without its request id, so the order of the two
    // answers does not matter. Other messages are kept as method and params, such as
    // session/cancel with its sessionId.
    if (json_has(m, "result"))
      after_prompts.push_back(json_compact(json_at(m, "result")));
    else
      after_prompts.push_back(json_string_or(m, "method", "?") + " " + json_compact(json_at(m, "params")));
  }
  // The answers have to come before session/cancel. An allow written for a closed question would
  // show up as an additional entry and fail this.
  EXPECT_EQ(after_prompts, (std::vector<std::string>{
                               R"({"outcome":{"outcome":"cancelled"}})",
                               R"({"outcome":{"outcome":"cancelled"}})",
                               R"(session/cancel {"sessionId":"fake-session-1"})"}));
  shutdown_backend(std::move(*started));
}

}  // namespace
}  // namespace zorbel
