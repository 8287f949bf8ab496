#include "core/zorbel_bridge/service_link.h"

#include "core/agents/isolated_homes.h"
#include "core/serve/daemon_slot.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace mirvane::core {
namespace {

using namespace std::chrono_literals;

// Waits for `cond` with a generous deadline that only bounds a failure.
template <class F>
bool eventually(F cond, std::chrono::seconds limit = 60s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return cond();
}

// A daemon in the slot whose address is a stand-in's (see fake_daemon.py).
struct StandIn : InProcessDaemon {
  uint16_t port_;
  std::string token_ = "0123456789abcdef0123456789abcdef";
  explicit StandIn(uint16_t p) : port_(p) {}
  uint16_t port() const override { return port_; }
  const std::string& token() const override { return token_; }
  bool running() const override { return true; }
  void shutdown() override {}
  void save_sessions() override {}
  void release_home() override {}
};

struct LinkFixture : ::testing::Test {
  testing::TempHome home;
  AgentBridgeTimers saved = agent_bridge_timers();
  platform::PipedChild stand_in;

  void SetUp() override {
    platform::set_env("ZORBEL_HOME", (home.root() / "z").string());
    platform::unset_env("MIRVANE_ZORBEL_PORT");
    set_hosts_agents(true);
  }
  void TearDown() override {
    if (stand_in.pid > 0) {
      ::close(stand_in.stdin_fd);
      ::close(stand_in.stdout_fd);
      platform::signal_process(stand_in.pid, SIGKILL);
      (void)platform::wait_child(stand_in.pid);
    }
    set_hosts_agents(false);
    service_daemon_stop(30s);
    daemon_starter_set(nullptr);
    agent_bridge_set_timers(saved);
    platform::unset_env("ZORBEL_HOME");
  }

  // Starts fake_daemon.py in `mode` and puts it in the daemon slot.
  void start_stand_in(const std::string& mode) {
    platform::ProcessSetup setup;
    setup.argv = {"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/fake_daemon.py", mode};
    setup.die_with_parent = true;
    platform::StdioSetup stdio;
    stdio.err = platform::StdioMode::inherit;
    auto child = platform::spawn_piped(setup, stdio);
    ASSERT_TRUE(child.ok()) << child.error().full();
    stand_in = *child;
    std::string line;
    char c;
    while (::read(stand_in.stdout_fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    ASSERT_FALSE(line.empty());
    uint16_t port = static_cast<uint16_t>(std::stoi(line));
    daemon_starter_set([port](zorbel::Config, uint16_t, std::string)
                           -> base::Result<std::unique_ptr<InProcessDaemon>> {
      return std::unique_ptr<InProcessDaemon>(std::make_unique<StandIn>(port));
    });
  }

  std::shared_ptr<AgentBridgeClient> new_client() {
    auto client = std::make_shared<AgentBridgeClient>(std::nullopt, "zorbel");
    service_client_start_loop(client);
    return client;
  }
};

// The real daemon over its loopback /ws: replies are matched to their
// requests, also when many are under way at once.
TEST_F(LinkFixture, RealDaemonAnswersRequestsMatchedById) {
  daemon_starter_set(nullptr);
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
    auto rx = agent_bridge_call(client, "session.list", base::codec::Value::object());
    auto reply = agent_bridge_recv(rx);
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
  auto rx = agent_bridge_call(client, "session.list", base::codec::Value::object());
  auto reply = agent_bridge_recv(rx);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().full(), "lost the connection to the agent service");
  EXPECT_TRUE(eventually([&] { return client->link_state().kind == LinkState::Kind::Ready; }));
}

// A silent daemon: the request fails with its limit and the link is dropped
// for silence, then made again.
TEST_F(LinkFixture, SilentDaemonTimesOutAndTheLinkIsDropped) {
  AgentBridgeTimers t = saved;
  t.reply_wait = 1s;
  t.ping_period = 200ms;
  t.silence_limit = 1s;
  agent_bridge_set_timers(t);
  start_stand_in("silent");
  auto client = new_client();
  auto rx = agent_bridge_call(client, "session.list", base::codec::Value::object());
  auto reply = agent_bridge_recv(rx);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().full(), "the agent service did not answer `session.list`");
  std::uint64_t first = client->link_generation();
  EXPECT_TRUE(eventually([&] { return client->link_generation() >= first + 2; }));
}

// No daemon can be reached: requests wait for the link and then tell why.
TEST_F(LinkFixture, UnreachableDaemonReportsTheFailure) {
  AgentBridgeTimers t = saved;
  t.link_wait = 5s;
  agent_bridge_set_timers(t);
  set_hosts_agents(false);
  auto client = new_client();
  auto rx = agent_bridge_call(client, "session.list", base::codec::Value::object());
  auto reply = agent_bridge_recv(rx);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().full(),
            "cannot reach the agent service: only the Mirvane service hosts agents");
}

}  // namespace
}  // namespace mirvane::core
