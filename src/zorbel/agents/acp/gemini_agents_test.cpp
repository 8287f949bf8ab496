// The ACP backend against the real Gemini CLI (`gemini --acp`), with the
// scripted model server playing the model.
#include "zorbel/agents/acp/acp.h"

#include "backend_events.h"
#include "base/files.h"
#include "offline_agents.h"
#include "zorbel/agents/offline_setup_testing.h"
#include "backend_start.h"
#include "run_async.h"

#include <gtest/gtest.h>
#include "json_text.h"

namespace zorbel::acp {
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
using mirvane::testing::start_async;

using Collected = mirvane::testing::CollectedEvents;

const char* kScript = R"js({
  "default_text": "The script has no more turns.",
  "side_text": "Scripted session",
  "turns": [
    {"match": "say hello", "repeat": true, "steps": [
      {"thinking": "The user greets me."}, {"text": "Hello from the scripted model!"}]},
    {"match": "run the command", "steps": [
      {"text": "Running it."}, {"shell": "echo selftest-$((6*7))"},
      {"text": "The command printed selftest-42."}]},
    {"match": "take your time", "steps": [
      {"text": "Starting.", "delay_ms": 20000}]}
  ]})js";

class GeminiAcp : public mirvane::testing::OfflineAgentTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_offline("gemini", kScript));
    ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
  }

  AgentSetup setup() {
    AgentSetup s = offline_agent_setup("gemini", ProtocolKind::acp, work, gemini_env());
    s.args = {"--acp"};
    s.access = AccessLevel::ask;  // the agent's default mode: it asks before running commands
    s.backend_generation = 1;
    return s;
  }

  std::unique_ptr<Backend> start(Collected& ev, AgentSetup s) {
    auto [tx, rx] = EventQueue::make();
    ev.rx = std::move(rx);
    auto b = run_async(start_session_as<Backend>(std::move(s), tx), 120s);
    EXPECT_TRUE(b.ok()) << b.error().full();
    return b.ok() ? std::move(*b) : nullptr;
  }
  void prompt(Backend& b, std::string text) {
    start_async(prompt_turn(begin_prompt(b, std::move(text)), b.peer, b.state, b.events,
                            b.generation));
  }
};

TEST_F(GeminiAcp, TurnPermissionCancelAndLoad) {
  Collected ev;
  auto b = start(ev, setup());
  ASSERT_TRUE(b);
  ASSERT_FALSE(b->session_id.empty());
  std::string session = b->session_id;
  // A turn streamed through session/update.
  prompt(*b, "please say hello");
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  EXPECT_NE(ev.text().find("Hello from the scripted model!"), std::string::npos) << ev.text();
  auto infos = ev.of_kind("info");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(json_at(infos[0], "native_id"), session);
  EXPECT_EQ(json_at(infos[0], "model"), "gemini-2.5-flash");

  // A shell command asks permission; allowed, it runs.
  ev.seen.clear();
  prompt(*b, "run the command");
  auto* ask = ev.wait<backend::PermissionAsk>();
  ASSERT_TRUE(ask);
  EXPECT_FALSE(ask->options.empty());
  ASSERT_TRUE(run_async(answer_permission(*b, ask->request_id, PermissionDecision::allow)).ok());
  done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  bool ran = false;
  for (const auto& e : ev.of_kind("tool_end"))
    ran |= json_at(e, "ok") == true && json_at(e, "output").as_string().find("selftest-42") != std::string::npos;
  EXPECT_TRUE(ran);
  EXPECT_NE(ev.text().find("The command printed selftest-42."), std::string::npos);

  // session/cancel while the model is still thinking.
  ev.seen.clear();
  prompt(*b, "take your time");
  ASSERT_TRUE(server->wait_for_request("take your time"));
  ASSERT_TRUE(run_async(cancel_turn(*b)).ok());
  done = ev.wait<backend::TurnDone>(30s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::aborted);

  shutdown_backend(std::move(b));
  ASSERT_TRUE(ev.wait<backend::Exited>(30s));

  // A new process picks the conversation up again with session/load.
  Collected again;
  auto s = setup();
  s.native_id = session;
  s.backend_generation = 2;
  auto b2 = start(again, s);
  ASSERT_TRUE(b2);
  EXPECT_EQ(b2->session_id, session);
  EXPECT_TRUE(again.of_kind("error").empty()) << text_of(again.of_kind("error").front());
  prompt(*b2, "say hello again");
  done = again.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed);
  shutdown_backend(std::move(b2));
}

// Gemini CLI answers a mode change with a message chunk of its own,
// "[MODE_UPDATE] yolo". That notice is not the agent's answer: no text of
// it reaches the turn, which holds the model's reply alone.
TEST_F(GeminiAcp, TheModeChangeNoticeIsNotPartOfTheAnswer) {
  Collected ev;
  AgentSetup s = setup();
  s.access = AccessLevel::full;  // the yolo mode, set at start
  auto b = start(ev, s);
  ASSERT_TRUE(b);
  prompt(*b, "please say hello");
  auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  const std::string text = ev.text();
  EXPECT_TRUE(text.starts_with("Hello from the scripted model!")) << text;
  EXPECT_EQ(text.find("MODE_UPDATE"), std::string::npos) << text;
  shutdown_backend(std::move(b));
}

}  // namespace
}  // namespace zorbel::acp
