// A real Claude Code session followed through the bridge, with the scripted
// model server playing the model, while the link to the daemon is cut in
// the middle of the turn.
#include "core/links/zorbel_bridge/session_events.h"

#include "core/links/zorbel_bridge/link_test_fixture.h"
#include "core/links/zorbel_bridge/session_methods.h"
#include "offline_agents.h"

namespace mirvane::core {
namespace {

// The turn's model answers wait long enough for each cut to land while
// the agent is still working.
const char* kScript = R"js({
  "side_text": "Scripted session",
  "turns": [
    {"match": "count for me", "steps": [
      {"text": "Counting now.", "delay_ms": 4000},
      {"shell": "echo bridge-$((40+2))"},
      {"text": "The count reached bridge-42.", "delay_ms": 4000}]}
  ]})js";

struct BridgeWithRealAgent : testing::OfflineAgentTest, LinkHarness {
  testing::TempHome app_home;

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(kScript)); }

  void start(const char* script) {
    ASSERT_NO_FATAL_FAILURE(start_offline("claude", script));
    platform::unset_env("MIRVANE_ZORBEL_PORT");
    zorbel::CustomAgent claude;
    claude.id = "my-claude";
    claude.command = testing::test_agent_bin("claude").string();
    claude.protocol = "claude";
    for (auto& [k, v] : claude_env()) claude.env[k] = v;
    // Full access as root: the CLI skips its checks only in a sandbox.
    claude.env["IS_SANDBOX"] = "1";
    ASSERT_NO_FATAL_FAILURE(start_proxied_daemon({claude}));
  }

  // A session of the scripted Claude and its stream, followed by `got`.
  void open_session(std::shared_ptr<AgentBridgeClient>& client, std::string& session, Collected& got) {
    client = new_client();
    SessionSettings settings;
    settings.agent = "my-claude";
    settings.access = AccessLevel::full;
    settings.cwd = work;
    auto created_rx = agent_bridge_session_create(client, "reconnect", settings);
    auto created = created_rx.wait();
    ASSERT_TRUE(created.has_value());
    ASSERT_TRUE(created->ok()) << created->error().full();
    session = (*created)->id;
    auto opened_rx = agent_bridge_open_events(client, session, got.follower());
    auto opened = opened_rx.wait();
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(opened->ok()) << opened->error().full();
  }

  void TearDown() override {
    link_teardown();
    OfflineAgentTest::TearDown();
  }

  // Cuts the link and waits until the client has a new one.
  void cut_and_wait(AgentBridgeClient& client) {
    auto generation = client.link_generation();
    ASSERT_NO_FATAL_FAILURE(drop_links());
    ASSERT_TRUE(eventually([&] {
      return client.link_generation() > generation && client.link_state().kind == LinkState::Kind::Ready;
    }, 120s));
  }
};

TEST_F(BridgeWithRealAgent, EveryEventOfATurnArrivesOnceInOrderAcrossCutsMidTurn) {
  auto client = new_client();
  SessionSettings settings;
  settings.agent = "my-claude";
  settings.access = AccessLevel::full;
  settings.cwd = work;
  auto created_rx = agent_bridge_session_create(client, "reconnect", settings);
  auto created = created_rx.wait();
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(created->ok()) << created->error().full();
  const std::string session = (*created)->id;

  Collected got;
  auto opened_rx = agent_bridge_open_events(client, session, got.follower());
  auto opened = opened_rx.wait();
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->ok()) << opened->error().full();

  auto prompt_rx = agent_bridge_session_prompt(client, session, "t1", "please count for me", "queue");
  auto prompted = agent_bridge_recv(prompt_rx);
  ASSERT_TRUE(prompted.ok()) << prompted.error().full();

  // First cut: the model has the prompt and has not answered yet.
  ASSERT_TRUE(server->wait_for_request("count for me"))
      << ::testing::PrintToString(got.lines()) << server->requests().substr(0, 3000);
  ASSERT_NO_FATAL_FAILURE(cut_and_wait(*client));
  // Second cut: the shell command ran and the model holds its last answer.
  ASSERT_TRUE(server->wait_for_request("bridge-42"));
  EXPECT_FALSE(got.has("turn_ended t1 completed")) << "the turn ended before the cut";
  ASSERT_NO_FATAL_FAILURE(cut_and_wait(*client));

  ASSERT_TRUE(eventually([&] { return got.has("turn_ended t1 completed"); }, 180s))
      << ::testing::PrintToString(got.lines());

  // Nothing twice and in order; every event the daemon logged from the
  // stream's start on arrived (streamed deltas are sent live only, so the
  // stream may hold more than the log).
  base::codec::Value params = base::codec::Value::object();
  params.set("session_id", session);
  auto history_rx = agent_bridge_call(client, "session.history", std::move(params));
  auto history = agent_bridge_recv(history_rx);
  ASSERT_TRUE(history.ok()) << history.error().full();
  auto logged = event_envelope_list_from_json(std::move(*history));
  ASSERT_TRUE(logged.ok()) << logged.error().full();
  auto seqs = got.seqs();
  ASSERT_FALSE(seqs.empty());
  std::vector<std::uint64_t> logged_seqs;
  std::vector<std::string> logged_lines;
  for (auto& e : *logged) {
    if (e.seq < seqs.front()) continue;
    logged_seqs.push_back(e.seq);
    if (auto l = testing::event_line(e.event)) logged_lines.push_back(*l);
  }
  for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_LT(seqs[i - 1], seqs[i]) << "at " << i;
  EXPECT_TRUE(std::includes(seqs.begin(), seqs.end(), logged_seqs.begin(), logged_seqs.end()))
      << ::testing::PrintToString(seqs) << " lacks some of " << ::testing::PrintToString(logged_seqs);
  auto lines = got.lines();
  EXPECT_EQ(lines, logged_lines);
  for (const char* once : {"user_message t1", "turn_started t1", "turn_ended t1 completed"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), once), 1) << once << " in " << ::testing::PrintToString(lines);

  // The answer joined from the streamed deltas is the logged one, read
  // once, and ends with the turn's final text.
  std::string streamed, logged_text;
  std::optional<std::string> final_text;
  {
    std::lock_guard lock(got.mu);
    for (const auto& e : got.events) {
      if (auto* d = e.event.get<zorbel::AgentEvent::TextDelta>()) streamed += d->text;
      if (auto* t = e.event.get<zorbel::AgentEvent::TurnEnded>()) final_text = t->text;
    }
  }
  for (auto& e : *logged)
    if (auto* d = e.event.get<zorbel::AgentEvent::TextDelta>(); d && e.seq >= seqs.front()) logged_text += d->text;
  EXPECT_EQ(streamed, logged_text);
  EXPECT_NE(streamed.find("The count reached bridge-42."), std::string::npos) << streamed;
  EXPECT_EQ(streamed.find("Counting now."), streamed.rfind("Counting now.")) << streamed;
  if (final_text) {
    std::string trimmed = streamed.substr(0, streamed.find_last_not_of(" \n\t\r") + 1);
    EXPECT_TRUE(trimmed.size() >= final_text->size() &&
                trimmed.compare(trimmed.size() - final_text->size(), std::string::npos, *final_text) == 0)
        << streamed << " does not end with " << *final_text;
  }
  agent_bridge_session_close(client, session);
}

// The answer streams slowly, one delta at a time; the link is cut after the
// first one and stays down while the next ones are logged, where the
// daemon joins them into one entry with the text so far.
const char* kSlowAnswer = R"js({
  "side_text": "Scripted session",
  "chunk_delay_ms": 1500,
  "turns": [
    {"match": "tell me slowly", "steps": [
      {"text": "Once upon a time a bridge carried every word across exactly once."}]}
  ]})js";

struct BridgeWithSlowAnswer : BridgeWithRealAgent {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(kSlowAnswer)); }
};

TEST_F(BridgeWithSlowAnswer, AnswerTextCutMidStreamReadsOnce) {
  // The link comes back only after more of the answer was logged.
  AgentBridgeTimers t = saved;
  t.first_backoff = 5s;
  agent_bridge_set_timers(t);
  std::shared_ptr<AgentBridgeClient> client;
  std::string session;
  Collected got;
  ASSERT_NO_FATAL_FAILURE(open_session(client, session, got));
  auto text = [&] {
    std::lock_guard lock(got.mu);
    std::string joined;
    for (const auto& e : got.events)
      if (auto* d = e.event.get<zorbel::AgentEvent::TextDelta>()) joined += d->text;
    return joined;
  };
  const std::string answer = "Once upon a time a bridge carried every word across exactly once.";
  auto prompt_rx = agent_bridge_session_prompt(client, session, "t1", "please tell me slowly", "queue");
  auto prompted = agent_bridge_recv(prompt_rx);
  ASSERT_TRUE(prompted.ok()) << prompted.error().full();
  ASSERT_TRUE(eventually([&] { return !text().empty(); }, 180s)) << ::testing::PrintToString(got.lines());
  EXPECT_NE(text(), answer) << "the answer was complete before the cut";
  ASSERT_NO_FATAL_FAILURE(cut_and_wait(*client));
  ASSERT_TRUE(eventually([&] { return got.has("turn_ended t1 completed"); }, 180s))
      << ::testing::PrintToString(got.lines());
  EXPECT_EQ(text(), answer);
  agent_bridge_session_close(client, session);
}

}  // namespace
}  // namespace mirvane::core
