// The connection test against the real Gemini CLI, with the scripted model
// server playing the model: the test's prompt, the streamed answer and the
// word check, over a session that drives the agent's backend directly.
#include "core/links/agent_calls/connection_check.h"

#include "backend_start.h"
#include "offline_agents.h"
#include "run_async.h"
#include "zorbel/agents/backends/backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace mirvane::core {
namespace {

using namespace std::chrono_literals;
using mirvane::testing::run_async;
using mirvane::testing::start_async;

// One Gemini session: backend events become the session's agent events.
class GeminiTestSession : public AgentTestSession {
 public:
  explicit GeminiTestSession(zorbel::AgentSetup setup) : setup_(std::move(setup)) {}
  // Destroying a joinable thread would terminate the process, and the pump uses this object's
  // members. It ends after a finished turn, or once close() has set `closing_`.
  ~GeminiTestSession() override {
    if (pump_.joinable()) pump_.join();
  }

  base::Result<std::string> create(const std::string&, const std::string&, const std::filesystem::path& cwd,
                                   const std::vector<std::string>& extra_args, bool ephemeral) override {
    // agent_test_run asks for ephemeral sessions for the claude and codex protocols only.
    EXPECT_FALSE(ephemeral);
    setup_.cwd = cwd;
    setup_.extra_args = extra_args;
    setup_.access = zorbel::AccessLevel::read_only;
    auto [tx, rx] = zorbel::EventQueue::make();
    // Kept before the backend starts, so events sent during the start wait in the queue until the
    // pump reads them.
    rx_.emplace(std::move(rx));
    auto started = run_async(mirvane::testing::start_session_as<zorbel::acp::Backend>(setup_, tx), 120s);
    if (!started.ok()) return std::move(started).error();
    backend_ = std::move(*started);
    return backend_->session_id;
  }
  base::Result<std::shared_ptr<AgentEventQueue>> open_events(const std::string&) override {
    auto queue = std::make_shared<AgentEventQueue>();
    // Copies backend events into the queue the test reads. The thread shares ownership of the
    // queue, so it stays valid even if the test has dropped its own pointer.
    pump_ = std::thread([this, queue] {
      // A quiet moment is not the end: only every sender gone (or the
      // session closed) is.
      while (!closing_) {
        // The short wait lets the loop look at `closing_` about every 200 ms, even when the agent
        // is silent.
        auto entry = rx_->receive(200ms);
        if (!entry) {
          if (rx_->senders() == 0) break;
          continue;
        }
        if (auto* a = std::get_if<zorbel::backend::Agent>(&entry->second)) queue->push(a->event);
        // The backend reports a finished turn in its own form; agent_test_collect_answer waits for
        // TurnEnded, so outcome and error are carried over into one.
        if (auto* done = std::get_if<zorbel::backend::TurnDone>(&entry->second)) {
          zorbel::AgentEvent::TurnEnded ended;
          ended.outcome = done->outcome;
          ended.error = done->error;
          queue->push(ended);
          // No close is needed on this path: the collector stops reading at TurnEnded.
          return;
        }
        if (std::holds_alternative<zorbel::backend::Exited>(entry->second)) break;
      }
      // Reached when the session is closed, the backend exits or every sender is gone. It wakes a
      // collector still waiting, which then reports that the agent stopped instead of sitting out
      // the limit.
      queue->close();
    });
    return queue;
  }
  base::Status prompt(const std::string&, const std::string&, const std::string& text) override {
    // Started without waiting for it, because agent_test_run has to go on to collect the answer
    // while the turn runs. Success here says only that the turn was begun.
    start_async(zorbel::acp::prompt_turn(zorbel::acp::begin_prompt(*backend_, text), backend_->peer,
                                         backend_->state, backend_->events, backend_->generation));
    return {};
  }
  void close(const std::string&) override {
    ++closes;
    // Set before the shutdown, so the pump stops even if no further event arrives.
    closing_ = true;
    if (backend_) zorbel::shutdown_backend(std::move(backend_));
  }
  // Lets the tests check that a run closes its session exactly once.
  int closes = 0;

 private:
  zorbel::AgentSetup setup_;
  std::optional<zorbel::EventQueue::Receiver> rx_;
  std::unique_ptr<zorbel::acp::Backend> backend_;
  std::thread pump_;
  // Written by the testing thread and read by the pump.
  std::atomic<bool> closing_{false};
};

class AgentTestGemini : public mirvane::testing::OfflineAgentTest {
 protected:
  // "Connection test" matches the opening words of kAgentTestPrompt, so changing that prompt means
  // changing this script. `answer` is pasted into the JSON as it stands and must hold no quotes or
  // backslashes.
  void start(const char* answer) {
    const std::string script = std::string(R"({"default_text": "none", "side_text": "Test",
      "turns": [{"match": "Connection test", "repeat": true, "steps": [{"text": ")") + answer + R"("}]}]})";
    ASSERT_NO_FATAL_FAILURE(start_offline("gemini", script));
    ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
  }
  zorbel::AgentSetup setup() {
    zorbel::AgentSetup s = zorbel::agent_setup_new("gemini", zorbel::ProtocolKind::acp);
    s.commands = {mirvane::testing::test_agent_bin("gemini").string()};
    s.args = {"--acp"};
    s.backend_generation = 1;
    s.env = gemini_env();
    return s;
  }
};

// Extra text around the word is accepted, since the check searches the answer for it.
TEST_F(AgentTestGemini, AnswersWithTheWord) {
  ASSERT_NO_FATAL_FAILURE(start("Sure: MIRVANE_OK"));
  GeminiTestSession session(setup());
  auto elapsed = agent_test_run(session, "gemini", {});
  ASSERT_TRUE(elapsed.ok()) << elapsed.error().full();
  EXPECT_GT(elapsed->count(), 0);
  EXPECT_EQ(session.closes, 1);
}

// The same letters in lower case must fail, which pins the check as case-sensitive.
TEST_F(AgentTestGemini, AnotherAnswerIsReported) {
  ASSERT_NO_FATAL_FAILURE(start("mirvane_ok"));
  GeminiTestSession session(setup());
  auto elapsed = agent_test_run(session, "gemini", {});
  ASSERT_FALSE(elapsed.ok());
  // The answer as streamed (the agent may put its own notes before it).
  EXPECT_TRUE(elapsed.error().full().starts_with("unexpected answer: ")) << elapsed.error().full();
  EXPECT_TRUE(elapsed.error().full().ends_with("mirvane_ok")) << elapsed.error().full();
  EXPECT_EQ(session.closes, 1);
}

}  // namespace
}  // namespace mirvane::core
