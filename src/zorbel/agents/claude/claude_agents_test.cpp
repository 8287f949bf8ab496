// The Claude Code backend against the real `claude` CLI in stream-JSON mode,
// with the scripted model server playing the model.
#include "zorbel/agents/claude/claude.h"

#include "backend_events.h"
#include "base/files.h"
#include "offline_agents.h"
#include "zorbel/agents/offline_setup_testing.h"
#include "backend_start.h"
#include "run_async.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>
#include "json_text.h"

namespace zorbel::claude {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

using namespace std::chrono_literals;
using mirvane::testing::run_async;
using mirvane::testing::start_session_as;

// Each turn is chosen by a phrase that the prompts below contain, and the file names match the
// ones the tests look for. The 20000 ms delay keeps the last turn running long enough to be
// interrupted.
const char* kScript = R"js({
  "default_text": "The script has no more turns.",
  "side_text": "Scripted session",
  "turns": [
    {"match": "say hello", "steps": [{"thinking": "The user greets me."}, {"text": "Hello from the scripted model!"}]},
    {"match": "write the notes", "steps": [
      {"write_file": "notes.txt", "content": "scripted content\n"}, {"text": "Wrote notes.txt."}]},
    {"match": "write again", "steps": [
      {"write_file": "other.txt", "content": "no\n"}, {"text": "Could not write."}]},
    {"match": "write freely", "steps": [
      {"write_file": "free.txt", "content": "written without asking\n"}, {"text": "Wrote free.txt."}]},
    {"match": "take your time", "steps": [{"text": "Starting.", "delay_ms": 20000}]}
  ]})js";

// Gives each test a scripted model server and a setup that points the real CLI at it.
class ClaudeCli : public mirvane::testing::OfflineAgentTest {
 protected:
  // The macro stops SetUp if a fatal check fails inside start_offline, which a plain call would
  // not do.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_offline("claude", kScript));
  }

  // The ask level makes file writes raise permission questions, and the instructions make the
  // start choose between a file and the command line. Tests change the returned copy for other
  // levels.
  AgentSetup setup() {
    AgentSetup s = offline_agent_setup("claude", ProtocolKind::claude, work, claude_env());
    s.access = AccessLevel::ask;
    s.backend_generation = 1;
    s.instructions = "Answer briefly.";
    return s;
  }
};

// Walks one session through start, a plain turn, an allowed and a denied write, an interrupt and
// shutdown. The steps share one process, so their order matters.
TEST_F(ClaudeCli, InitializeTurnPermissionsAndInterrupt) {
  mirvane::testing::CollectedEvents ev;
  auto started = run_async(start_session_as<Backend>(setup(), ev.attach()), 120s);
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto b = std::move(*started);
  // Instructions went to a private file, not the command line.
  ASSERT_TRUE(b->instructions_file.has_value());
  // The mask drops the bits outside the permission set; what remains must be exactly owner read
  // and write.
  EXPECT_EQ(std::filesystem::status(*b->instructions_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto* id = ev.wait<backend::NativeId>();
  ASSERT_TRUE(id);
  // The id announced by event must be the one the Backend holds, and the info event further down
  // must report it as well.
  EXPECT_EQ(id->id, b->session_id);

  ASSERT_TRUE(run_async(send_prompt(*b, "please say hello")).ok());
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done) << b->stderr_lines->joined();
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  EXPECT_NE(ev.text().find("Hello from the scripted model!"), std::string::npos) << ev.text();
  EXPECT_FALSE(ev.of_kind("reasoning").empty());
  auto infos = ev.of_kind("info");
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(json_at(infos[0], "native_id"), b->session_id);

  // can_use_tool, answered allow and then deny.
  for (auto decision : {PermissionDecision::allow, PermissionDecision::deny}) {
    // Events of earlier turns are dropped, so the counts of one tool_start and one tool_end cover
    // this turn alone.
    ev.seen.clear();
    bool allow = decision == PermissionDecision::allow;
    ASSERT_TRUE(run_async(send_prompt(*b, allow ? "write the notes" : "write again")).ok());
    auto* ask = ev.wait<backend::PermissionAsk>();
    ASSERT_TRUE(ask) << b->stderr_lines->joined();
    EXPECT_EQ(ask->tool, "Write");
    EXPECT_EQ(ask->options, (std::vector<std::string>{"allow", "allow_session", "deny"}));
    // The CLI holds the tool call until this answer, so TurnDone can be awaited only afterwards.
    ASSERT_TRUE(run_async(answer_permission(*b, ask->request_id, decision)).ok());
    done = ev.wait<backend::TurnDone>();
    ASSERT_TRUE(done);
    // A denied tool does not fail the turn: the denial comes back as a tool_end that is not ok,
    // and the model goes on to finish.
    EXPECT_EQ(done->outcome, TurnOutcome::completed);
    auto starts = ev.of_kind("tool_start");
    auto ends = ev.of_kind("tool_end");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(json_at(starts[0], "name"), "Write");
    EXPECT_EQ(json_at(ends[0], "ok"), allow);
    // Checks the disk as well as the events: notes.txt must exist after the allow, and other.txt
    // must not after the deny.
    EXPECT_EQ(std::filesystem::exists(work / (allow ? "notes.txt" : "other.txt")), allow);
  }

  // An interrupt ends the running turn.
  ev.seen.clear();
  // send_prompt returns as soon as the line is written, which is before the model has been asked.
  // Waiting for the server to see the request makes sure the interrupt meets a running turn.
  ASSERT_TRUE(run_async(send_prompt(*b, "take your time")).ok());
  // Interrupted while the model is answering.
  ASSERT_TRUE(server->wait_for_request("take your time"));
  ASSERT_TRUE(run_async(cancel_turn(*b)).ok());
  done = ev.wait<backend::TurnDone>(30s);
  ASSERT_TRUE(done);
  // Accepts any outcome but completed, since the point is that the turn ended early.
  EXPECT_NE(done->outcome, TurnOutcome::completed);
  EXPECT_EQ(b->interrupts, 1u);

  // Copied first, because the Backend is gone after the move and the path is needed for the last
  // check.
  auto file = *b->instructions_file;
  shutdown_backend(std::move(b));
  // Sent after the process has ended, which shows that the reader's side finished although the
  // Backend was already destroyed.
  EXPECT_TRUE(ev.wait<backend::Exited>(30s));
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace zorbel::claude

namespace zorbel::claude {
namespace {

// The refusal is checked only when the test runs as root; the second half runs for every user.
TEST_F(ClaudeCli, FullAccessAsRootIsRefusedUnlessSandboxed) {
  // Claude Code will not skip its permission checks as root outside a
  // sandbox: the start says so with the CLI's own line.
  if (::geteuid() == 0) {
    mirvane::testing::CollectedEvents ev;
    auto s = setup();
    s.access = AccessLevel::full;
    auto refused = run_async(start_session_as<Backend>(s, ev.attach()), 120s);
    // The failure must come from the start itself, with the CLI's standard error text in it, not
    // from a later turn.
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().full().find(
                  "claude exited at start: --dangerously-skip-permissions cannot be used with "
                  "root/sudo privileges"),
              std::string::npos)
        << refused.error().full();
  }

  // The variable the CLI honours for a sandboxed root, set for this test's
  // agent only: full access then writes without asking.
  mirvane::testing::CollectedEvents ev;
  auto s = setup();
  s.access = AccessLevel::full;
  // Added to this setup's environment, not to the test process, so other tests keep the normal
  // behaviour.
  s.env.emplace_back("IS_SANDBOX", "1");
  auto started = run_async(start_session_as<Backend>(s, ev.attach()), 120s);
  ASSERT_TRUE(started.ok()) << started.error().full();
  auto b = std::move(*started);
  ASSERT_TRUE(run_async(send_prompt(*b, "please write freely")).ok());
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done) << b->stderr_lines->joined();
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  // A wait of zero only looks at what has arrived. That is enough after TurnDone, because a
  // question would have come before the turn could end.
  EXPECT_FALSE(ev.wait<backend::PermissionAsk>(std::chrono::seconds(0)));
  auto ends = ev.of_kind("tool_end");
  ASSERT_EQ(ends.size(), 1u);
  // One successful tool_end and the file on disk together show that the write ran without an
  // answer from this side.
  EXPECT_EQ(json_at(ends[0], "ok"), true);
  EXPECT_TRUE(std::filesystem::exists(work / "free.txt"));
  shutdown_backend(std::move(b));
  EXPECT_TRUE(ev.wait<backend::Exited>(60s));
}

}  // namespace
}  // namespace zorbel::claude
