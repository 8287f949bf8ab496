// One-shot turns against the real Pi CLI (`pi --mode json`), with the
// scripted model server playing the model through Pi's custom-provider file.
#include "zorbel/agents/oneshot/oneshot.h"

#include "backend_events.h"
#include "base/files.h"
#include "offline_agents.h"
#include "zorbel/agents/offline_setup_testing.h"
#include "platform/process.h"
#include "run_async.h"

#include <gtest/gtest.h>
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

const char* kScript = R"js({
  "default_text": "The script has no more turns.",
  "side_text": "Scripted session",
  "turns": [
    {"match": "run the command", "steps": [
      {"thinking": "Run it first."}, {"shell": "echo pi-$((6*7))"},
      {"text": "The command printed pi-42."}]},
    {"match": "say hello", "repeat": true, "steps": [{"text": "Hello again from the scripted model!"}]},
    {"match": "a slow task", "steps": [{"text": "Starting.", "delay_ms": 60000}]}
  ]})js";

class PiCli : public mirvane::testing::OfflineAgentTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_offline("pi", kScript));
    ASSERT_NO_FATAL_FAILURE(write_pi_models(Value(codec::Array{Value(codec::Object{{"id", "fake-model"}})})));
  }

  AgentSetup setup() {
    AgentSetup s = offline_agent_setup("pi", ProtocolKind::pi, work, home_env());
    s.model = "mock/fake-model";
    s.instructions = "Always answer like a pirate.";
    s.backend_generation = 4;
    // The turn runs a shell step: Pi has its shell only from edit up.
    s.access = AccessLevel::edit;
    return s;
  }

  // The model requests the server answered, from its request log.
  std::vector<Value> model_requests() {
    mirvane::platform::ProcessSetup get;
    get.argv = {"python3", "-c",
                "import sys, urllib.request; "
                "sys.stdout.write(urllib.request.urlopen(sys.argv[1]).read().decode())",
                server->url() + "/_mock/requests"};
    auto out = mirvane::platform::run_capture(get, {}, std::chrono::milliseconds(30'000));
    std::vector<Value> main;
    if (!out.ok()) return main;
    auto all = agent_json_parse(out->out);
    if (!all) return main;
    const Value list = all->is_array() ? *all : json_or_null(*all, "requests");
    if (!list.is_array()) return main;
    for (const auto& r : list.as_array())

      if (json_string_or(r, "kind", "") == "main") main.push_back(r);
    return main;
  }

  void turn(Events& ev, Backend& b, std::string prompt) {
    ev.seen.clear();
    auto st = run_async(start_turn(b, std::move(prompt)));
    ASSERT_TRUE(st.ok()) << st.error().full();
    ASSERT_TRUE(ev.wait<backend::TurnDone>(120s));
  }
};

TEST_F(PiCli, TurnWithAToolThenTheNextTurnContinuesTheSession) {
  Events ev;
  auto made = run_async(start_backend(setup(), ev.attach()));
  ASSERT_TRUE(made.ok()) << made.error().full();
  Backend& b = **made;

  turn(ev, b, "please run the command");
  const auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  ASSERT_TRUE(done->usage);
  EXPECT_TRUE(done->usage->is_object());
  const auto* first_id = ev.wait<backend::NativeId>();
  ASSERT_TRUE(first_id);
  const std::string session = first_id->id;
  EXPECT_EQ(b.session->id, session);
  EXPECT_EQ(ev.text(), "The command printed pi-42.");
  auto ends = ev.of_kind("tool_end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(json_at(ends[0], "ok"), true);
  EXPECT_NE(json_at(ends[0], "output").as_string().find("pi-42"), std::string::npos);
  EXPECT_EQ(ev.of_kind("tool_start").size(), 1u);
  EXPECT_FALSE(ev.of_kind("reasoning").empty());

  turn(ev, b, "now say hello");
  done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  EXPECT_EQ(ev.text(), "Hello again from the scripted model!");
  const auto* second_id = ev.wait<backend::NativeId>();
  ASSERT_TRUE(second_id);
  EXPECT_EQ(second_id->id, session);

  // The instructions reached the system prompt, and the second run carried
  // the first turn's conversation.
  auto requests = model_requests();
  ASSERT_FALSE(requests.empty());
  const std::string last = text_of(json_at(requests.back(), "body"));
  EXPECT_NE(last.find("Always answer like a pirate."), std::string::npos);
  EXPECT_NE(last.find("please run the command"), std::string::npos);
  EXPECT_NE(last.find("now say hello"), std::string::npos);
}

// Pi reports its session id at once but saves the session only with its
// first answer. A first turn stopped before then leaves an id that names
// nothing: the next prompt starts a new session instead of failing on it
// (and on every prompt after), tells so, and the prompt after that goes on
// in the new session.
TEST_F(PiCli, AFirstTurnStoppedBeforeItsAnswerLeavesTheNextPromptANewSession) {
  Events ev;
  auto made = run_async(start_backend(setup(), ev.attach()));
  ASSERT_TRUE(made.ok()) << made.error().full();
  Backend& b = **made;

  auto started = run_async(start_turn(b, "please do a slow task"));
  ASSERT_TRUE(started.ok()) << started.error().full();
  const auto* reported = ev.wait<backend::NativeId>(120s);
  ASSERT_TRUE(reported);
  const std::string unsaved = reported->id;
  ASSERT_TRUE(server->wait_for_request("a slow task"));
  ASSERT_TRUE(run_async(cancel_turn(b)).ok());
  const auto* stopped = ev.wait<backend::TurnDone>(120s);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->outcome, TurnOutcome::aborted);

  turn(ev, b, "now say hello");
  const auto* done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  EXPECT_EQ(ev.text(), "Hello again from the scripted model!");
  auto notices = ev.of_kind("error");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(json_at(notices[0], "message"), kUnsavedSessionNotice);
  const auto* fresh = ev.wait<backend::NativeId>();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->id, unsaved);
  const std::string session = fresh->id;

  turn(ev, b, "say hello once more");
  done = ev.wait<backend::TurnDone>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->outcome, TurnOutcome::completed) << done->error.value_or("");
  EXPECT_TRUE(ev.of_kind("error").empty());
  const auto* again = ev.wait<backend::NativeId>();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, session);
  // The last run carried the new session's conversation.
  auto requests = model_requests();
  ASSERT_FALSE(requests.empty());
  const std::string last = text_of(json_at(requests.back(), "body"));
  EXPECT_NE(last.find("now say hello"), std::string::npos);
  EXPECT_NE(last.find("say hello once more"), std::string::npos);
}

}  // namespace
}  // namespace zorbel::oneshot
