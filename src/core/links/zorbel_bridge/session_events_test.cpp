#include "core/links/zorbel_bridge/session_events.h"

#include "core/links/zorbel_bridge/link_test_fixture.h"
#include "core/links/zorbel_bridge/session_methods.h"
#include "session_fixture.h"

#include <mutex>

namespace mirvane::core {
namespace {

struct SessionStreamsOverLink : LinkFixture {
  std::filesystem::path work = home.root() / "work";
  void start_proxied_daemon() {
    std::filesystem::create_directories(work);
    LinkHarness::start_proxied_daemon({testing::fake_acp_agent()});
  }
};

// A session followed through the bridge while its link is cut twice, once
// between turns and once in the middle of one: every event arrives once, in
// order, and the stream goes on after each new link.
TEST_F(SessionStreamsOverLink, EveryEventArrivesOnceInOrderAcrossLostLinks) {
  ASSERT_NO_FATAL_FAILURE(start_proxied_daemon());
  auto client = new_client();
  SessionSettings settings;
  settings.agent = "fake";
  settings.access = AccessLevel::full;
  settings.cwd = work;
  auto created_rx = agent_bridge_session_create(client, "streams", settings);
  auto created = created_rx.wait();
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(created->ok()) << created->error().full();
  const std::string session = (*created)->id;

  auto got = std::make_shared<Collected>();
  auto opened_rx = agent_bridge_open_events(client, session, [got](const zorbel::EventEnvelope& e) {
    std::lock_guard lock(got->mu);
    got->events.push_back(e);
    return true;
  });
  auto opened = opened_rx.wait();
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->ok()) << opened->error().full();

  auto prompt = [&](const std::string& turn) {
    auto rx = agent_bridge_session_prompt(client, session, turn, "hello", "queue");
    auto reply = agent_bridge_recv(rx);
    ASSERT_TRUE(reply.ok()) << reply.error().full();
  };
  ASSERT_NO_FATAL_FAILURE(prompt("t1"));
  ASSERT_TRUE(eventually([&] { return got->has("turn_ended t1 completed"); })) << ::testing::PrintToString(got->lines());

  // Cut between turns.
  auto generation = client->link_generation();
  ASSERT_NO_FATAL_FAILURE(drop_links());
  ASSERT_TRUE(eventually([&] {
    return client->link_generation() > generation && client->link_state().kind == LinkState::Kind::Ready;
  }));
  ASSERT_NO_FATAL_FAILURE(prompt("t2"));
  // Cut while the turn runs.
  ASSERT_NO_FATAL_FAILURE(drop_links());
  ASSERT_TRUE(eventually([&] { return got->has("turn_ended t2 completed"); })) << ::testing::PrintToString(got->lines());

  std::vector<std::uint64_t> seqs;
  {
    std::lock_guard lock(got->mu);
    for (auto& e : got->events) seqs.push_back(e.seq);
  }
  for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_LT(seqs[i - 1], seqs[i]) << "at " << i;
  auto lines = got->lines();
  for (const char* once : {"turn_started t1", "turn_ended t1 completed", "turn_started t2",
                           "turn_ended t2 completed", "user_message t1", "user_message t2"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), once), 1) << once << " in " << ::testing::PrintToString(lines);

  // What the stream handed out is what the daemon logged, nothing missing.
  base::codec::Value params = base::codec::Value::object();
  params.set("session_id", session);
  auto history_rx = agent_bridge_call(client, "session.history", std::move(params));
  auto history = agent_bridge_recv(history_rx);
  ASSERT_TRUE(history.ok()) << history.error().full();
  auto logged = event_envelope_list_from_json(std::move(*history));
  ASSERT_TRUE(logged.ok()) << logged.error().full();
  std::vector<std::string> logged_lines;
  ASSERT_FALSE(seqs.empty());
  for (auto& e : *logged)
    if (e.seq < seqs.front()) continue;
    else if (auto l = testing::event_line(e.event)) logged_lines.push_back(*l);
  // Events logged after the stream was read (the daemon's final status
  // change can follow the turn's end) are not compared.
  if (logged_lines.size() > lines.size()) logged_lines.resize(lines.size());
  EXPECT_EQ(lines, logged_lines);
  // The answer text, joined from its deltas, reads once: the log keeps each
  // run of deltas as one entry, which a replay must not hand out again whole.
  auto joined = [](const std::vector<zorbel::EventEnvelope>& events, std::uint64_t from) {
    std::string text;
    for (const auto& e : events)
      if (auto* d = e.event.get<zorbel::AgentEvent::TextDelta>(); d && e.seq >= from) text += d->text;
    return text;
  };
  std::string streamed;
  {
    std::lock_guard lock(got->mu);
    streamed = joined(got->events, 0);
  }
  EXPECT_EQ(streamed, joined(*logged, seqs.front()));
  EXPECT_EQ(streamed, "Hello there.Hello there.");
  agent_bridge_session_close(client, session);
}

}  // namespace
}  // namespace mirvane::core
