#include "core/links/zorbel_bridge/service_link.h"

#include "core/links/zorbel_bridge/link_test_fixture.h"

namespace mirvane::core {
namespace {

// The real daemon over its loopback /ws: replies are matched to their
// requests, also when many are under way at once.
TEST_F(LinkFixture, RealDaemonAnswersRequestsMatchedById) {
  set_hosts_agents(true);
  auto client = new_client();
  std::vector<AgentBridgeReceiver> replies;
  for (int i = 0; i < 8; ++i) replies.push_back(agent_bridge_call(client, "daemon.status", base::codec::Value::object()));
  auto unknown = agent_bridge_call(client, "no.such.method", base::codec::Value::object());
  for (auto& rx : replies) {
    auto reply = agent_bridge_recv(rx);
    ASSERT_TRUE(reply.ok()) << reply.error().full();
    EXPECT_NE(reply->find("pid"), nullptr);
  }
  auto bad = agent_bridge_recv(unknown);
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(eventually([&] { return client->link_state().kind == LinkState::Kind::Ready; }));
  // The daemon goes away: the link is lost and the state says so; a new
  // daemon is reached again by the same client.
  service_daemon_stop(30s);
  EXPECT_TRUE(eventually([&] { return client->link_state().kind != LinkState::Kind::Ready; }));
  auto rx = agent_bridge_call(client, "daemon.status", base::codec::Value::object());
  auto again = agent_bridge_recv(rx);
  ASSERT_TRUE(again.ok()) << again.error().full();
  EXPECT_NE(again->find("pid"), nullptr);
}

// Garbage before the real reply, and replies to unknown ids, are ignored:
// the link stays up and the request gets its own reply.
TEST_F(LinkFixture, GarbageIsIgnoredAndTheReplyStillArrives) {
  start_stand_in("garbage");
  auto client = new_client();
  for (int i = 0; i < 3; ++i) {
    auto reply = list_sessions(client);
    ASSERT_TRUE(reply.ok()) << reply.error().full();
    ASSERT_NE(reply->find("method"), nullptr);
    EXPECT_EQ(reply->find("method")->as_string(), "session.list");
  }
  EXPECT_EQ(client->link_state().kind, LinkState::Kind::Ready);
}

// A daemon that closes the link mid-request fails the request with the lost
// connection, and the client connects again.
TEST_F(LinkFixture, ClosedMidRequestFailsWithLostConnection) {
  start_stand_in("close");
  auto client = new_client();
  auto reply = list_sessions(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().full(), "lost the connection to the agent service");
  EXPECT_TRUE(eventually([&] { return client->link_state().kind == LinkState::Kind::Ready; }));
}

// A silent daemon: a request gives up at its limit with its own error.
TEST_F(LinkFixture, SilentDaemonLetsTheRequestTimeOut) {
  AgentBridgeTimers t = saved;
  t.reply_wait = 500ms;
  agent_bridge_set_timers(t);
  start_stand_in("silent");
  auto client = new_client();
  auto reply = list_sessions(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().full(), "the agent service did not answer `session.list`");
}

// A daemon that answers not even pings is dropped for its silence: the
// waiting request fails with the lost link, and links are made again.
TEST_F(LinkFixture, SilentDaemonIsDroppedAndTheLinkMadeAgain) {
  AgentBridgeTimers t = saved;
  t.ping_period = 200ms;
  t.silence_limit = 1s;
  agent_bridge_set_timers(t);
  start_stand_in("silent");
  auto client = new_client();
  auto reply = list_sessions(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().full(), "lost the connection to the agent service");
  std::uint64_t first = client->link_generation();
  EXPECT_TRUE(eventually([&] { return client->link_generation() >= first + 2; }));
}

// No daemon can be reached: requests wait for the link and then tell why.
TEST_F(LinkFixture, UnreachableDaemonReportsTheFailure) {
  AgentBridgeTimers t = saved;
  t.link_wait = 5s;
  agent_bridge_set_timers(t);
  auto client = new_client();
  auto reply = list_sessions(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().full(),
            "cannot reach the agent service: only the Mirvane service hosts agents");
}

}  // namespace
}  // namespace mirvane::core
