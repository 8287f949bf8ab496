// Sessions with real agents: Claude Code and Codex through the scripted
// model server for queued, steered and interrupted turns; the test ACP
// agent for the supervision limits (an ignored cancel, the turn time limit,
// a permission request nobody answers).
#include "offline_agents.h"
#include "run_async.h"
#include "session_fixture.h"
#include "zorbel/session/methods.h"
#include "zorbel/session/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorbel {
namespace {

using mirvane::testing::run_async;
using mirvane::testing::SessionFixture;

// Drives whole sessions through session_create and session_prompt and judges them by the events
// the fixture has received. SessionAgents runs one shared scenario, queue_interrupt_steer, against
// two agents whose model answers come from the script below; SessionLimits uses the fixture's fake
// agent to reach the cancel, turn time and approval limits. Every test calls open before it
// creates a session, because the helpers dereference state. Teardown then stops the sessions while
// the fixture still exists.
const char* kScript = R"js({
  "default_text": "The script has no more turns.",
  "side_text": "Scripted session",
  "turns": [
    {"match": "say hello", "repeat": true, "steps": [{"text": "Hello from the scripted model!"}]},
    {"match": "take your time", "repeat": true, "steps": [{"text": "Starting.", "delay_ms": 8000}, {"text": "Done waiting."}]}
  ]})js";

// Compares whole lines, so "queued t6 1" does not match a longer line that merely starts with it.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SessionAgents : public mirvane::testing::OfflineAgentTest, public SessionFixture {
 protected:
  void TearDown() override {
    // Sessions stop before the base class tears down its part. The state is still null when
    // start_offline failed and the test left before open.
    if (state) run_async(sessions_stop_all(state));
    OfflineAgentTest::TearDown();
  }
  CustomAgent agent(const char* id, const char* bin, const char* protocol,
                    const mirvane::testing::EnvList& env) {
    CustomAgent a;
    a.id = id;
    a.command = mirvane::testing::test_agent_bin(bin).string();
    a.protocol = protocol;
    for (const auto& [k, v] : env) a.env[k] = v;
    return a;
  }
  // Claude Code refuses to skip its permission checks as root, so "ask"
  // (the script runs no tools).
  std::string session(const std::string& agent_id, const std::string& access) {
    CreateParams p;
    p.agent = agent_id;
    // Both base classes have a work member, so the name must be qualified, as home is in the tests
    // below.
    p.cwd = OfflineAgentTest::work;
    p.access = access;
    auto meta = session_create(state, p);
    // ASSERT needs a function returning void, so a failure is only recorded here and the caller
    // gets an empty id.
    EXPECT_TRUE(meta.ok()) << meta.error().full();
    return meta.ok() ? meta->id : "";
  }
  void prompt(const std::string& id, const std::string& turn, const std::string& text,
              const std::string& mode = "queue") {
    auto r = session_prompt(*state, id, text, mode, turn);
    // A failed ASSERT leaves only this helper; the calling scenario carries on to its next wait.
    ASSERT_TRUE(r.ok()) << r.error().full();
  }
  // Returns a copy of the first matching end event, so the result stays valid while received
  // grows; nullopt means the turn has not ended yet.
  std::optional<AgentEvent::TurnEnded> ended(const std::string& id, const std::string& turn) {
    for (const auto& env : received)
      if (auto* e = env.event.get<AgentEvent::TurnEnded>(); e && env.session_id == id && e->turn_id == turn)
        return *e;
    return std::nullopt;
  }

  // Used as the message of a failing wait: gtest evaluates the streamed text only when the check
  // fails.
  std::string dump(const std::string& id) {
    std::string out;
    for (const auto& env : received)
      if (env.session_id == id)
        out += "\n  " + mirvane::base::codec::to_json(env.event).value();
    return out;
  }

  // A queued prompt, an interrupt and a steer on one agent.
  void queue_interrupt_steer(const std::string& id) {
    prompt(id, "t1", "please say hello");
    ASSERT_TRUE(wait_line(id, "turn_ended t1 completed", std::chrono::seconds(120))) << dump(id);
    auto t1 = ended(id, "t1");
    EXPECT_EQ(t1->text, std::optional<std::string>("Hello from the scripted model!"));
    EXPECT_TRUE(t1->timing.has_value());

    // The script delays this answer by 8000 ms, which keeps t2 running while t3 and t4 are sent.
    prompt(id, "t2", "take your time");
    ASSERT_TRUE(wait_line(id, "turn_started t2"));
    prompt(id, "t3", "please say hello");
    ASSERT_TRUE(wait_line(id, "queued t3 1"));
    // t3 is already waiting when t4 arrives, so the expected order is t2 aborted, then t4, then
    // t3.
    prompt(id, "t4", "please say hello", "interrupt");
    ASSERT_TRUE(wait_line(id, "turn_ended t2 aborted", std::chrono::seconds(120)));
    ASSERT_TRUE(wait_line(id, "turn_ended t3 completed", std::chrono::seconds(120)));
    auto l = lines(id);
    // A line that is absent gives l.size(), so a t4 that never started would compare as last and
    // fail the order check.
    auto pos = [&](const std::string& x) { return std::find(l.begin(), l.end(), x) - l.begin(); };
    EXPECT_LT(pos("turn_started t4"), pos("turn_started t3"));  // the interrupt went first
    EXPECT_TRUE(has(l, "turn_ended t4 completed"));

    prompt(id, "t5", "take your time");
    ASSERT_TRUE(wait_line(id, "turn_started t5"));
    ASSERT_TRUE(wait_line(id, "status running"));
    prompt(id, "t6", "please say hello", "steer");
    ASSERT_TRUE(wait_line(id, "steered t6 into t5", std::chrono::seconds(120)));
    // Any outcome of t5 will do here; the wait only makes sure the turn is over before the
    // negative checks below.
    ASSERT_TRUE(wait_for([&](const auto&) { return ended(id, "t5").has_value(); },
                         std::chrono::seconds(120)));
    // A steered prompt joins the running turn, so t6 must neither enter the queue nor start a turn
    // of its own.
    EXPECT_FALSE(has(lines(id), "queued t6 1"));
    EXPECT_FALSE(has(lines(id), "turn_started t6"));
  }
};

TEST_F(SessionAgents, ClaudeCodeRunsQueuedInterruptedAndSteeredTurns) {
  // The wrapper is needed because a fatal failure inside start_offline would otherwise return only
  // from that function.
  ASSERT_NO_FATAL_FAILURE(start_offline("claude", kScript));
  ::setenv("ZORBEL_HOME", SessionFixture::home.c_str(), 1);
  Config c;
  c.custom_agents.push_back(agent("claude", "claude", "claude", claude_env()));
  open(c);
  queue_interrupt_steer(session("claude", "ask"));
}

TEST_F(SessionAgents, CodexRunsQueuedInterruptedAndSteeredTurns) {
  ASSERT_NO_FATAL_FAILURE(start_offline("codex", kScript));
  ::setenv("ZORBEL_HOME", SessionFixture::home.c_str(), 1);
  write_codex_config();
  Config c;
  c.custom_agents.push_back(agent("codex", "codex", "codex", codex_env()));
  open(c);
  queue_interrupt_steer(session("codex", "full"));
}

class SessionLimits : public ::testing::Test, public SessionFixture {
 protected:
  void SetUp() override { ::setenv("ZORBEL_HOME", home.c_str(), 1); }
  void TearDown() override {
    if (state) run_async(sessions_stop_all(state));
    ::unsetenv("ZORBEL_HOME");
  }
};

TEST_F(SessionLimits, AnIgnoredCancelIsKilledAndTheInterruptingPromptRunsOnANewAgent) {
  open(config_with_fake());
  const std::string id = create().id;
  ASSERT_TRUE(session_prompt(*state, id, "stubborn", std::nullopt, std::string("t1")).ok());
  ASSERT_TRUE(wait_line(id, "status running"));
  // The interrupt asks t1 to cancel. The agent ignores that on this prompt, so t1 can end only
  // once the agent is killed.
  ASSERT_TRUE(session_prompt(*state, id, "hello", std::string("interrupt"), std::string("t2")).ok());
  ASSERT_TRUE(wait_line(id, "turn_ended t1 aborted", std::chrono::seconds(90)));
  ASSERT_TRUE(wait_line(id, "turn_ended t2 completed", std::chrono::seconds(90)));
  auto l = lines(id);
  auto at = [&](const std::string& x) { return std::find(l.begin(), l.end(), x) - l.begin(); };
  // The order shows the handover: t1 is closed, the session is suspended without its agent, and
  // only then does t2 start.
  EXPECT_LT(at("turn_ended t1 aborted"), at("status suspended"));
  EXPECT_LT(at("status suspended"), at("turn_started t2"));
  // Heartbeats came while t1 hung.
  bool heartbeat = false;
  for (const auto& env : received) heartbeat = heartbeat || env.event.get<AgentEvent::Heartbeat>();
  EXPECT_TRUE(heartbeat);
}

TEST_F(SessionLimits, TheTurnTimeLimitEndsTheTurnFailed) {
  auto c = config_with_fake();
  // The limit also appears in the error text, so 1 gives "turn exceeded 1s" below.
  c.turn_timeout_secs = 1;
  open(c);
  const std::string id = create().id;
  ASSERT_TRUE(session_prompt(*state, id, "stubborn", std::nullopt, std::string("t1")).ok());
  ASSERT_TRUE(wait_line(id, "turn_ended t1 failed (turn exceeded 1s)", std::chrono::seconds(90)));
  ASSERT_TRUE(wait_line(id, "status suspended"));
  EXPECT_FALSE(session_meta_by_id(*state, id)->live);
  // The turn that ran out of time is not counted.
  EXPECT_EQ(session_meta_by_id(*state, id)->turns, 0u);
}

TEST_F(SessionLimits, APermissionNobodyAnswersIsDeniedByTimeout) {
  auto c = config_with_fake();
  c.approval_timeout_secs = 1;
  open(c);
  // The "ask" access makes the tool prompt raise a permission request, and the test leaves it
  // unanswered.
  const std::string id = create("fake", "ask").id;
  ASSERT_TRUE(session_prompt(*state, id, "tool", std::nullopt, std::string("t1")).ok());
  ASSERT_TRUE(wait_line(id, "permission_resolved deny timeout", std::chrono::seconds(90)));
  // The denial goes back to the agent as an answer, so the turn still completes instead of
  // failing.
  ASSERT_TRUE(wait_line(id, "turn_ended t1 completed", std::chrono::seconds(90)));
  EXPECT_EQ(session_meta_by_id(*state, id)->pending_approvals, 0u);
}

}  // namespace
}  // namespace zorbel
