#include "core/links/zorbel_bridge/client.h"

#include "base/runtime.h"
#include "log_stamps.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/zorbel_bridge/link_test_fixture.h"
#include "core/hub/actor/unpaired_peer.h"

#include <boost/asio/post.hpp>

#include <fcntl.h>

#include <fstream>
#include <future>
#include <sstream>

namespace mirvane::core {
namespace {

TEST(ServiceClientPrecheck, SshDevicesServeTheDaemonAndTheMethodsWhileConfigured) {
  ssh_servers_put("box", false);
  ssh_servers_put("gone", false, /*removed=*/true);
  const std::string not_over_ssh = "not available on a server reached over SSH";
  const std::string removed = "this server was removed from Settings → Devices";
  struct Case {
    std::optional<std::string> device;
    std::string service;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "mirvane.pty", std::nullopt},
      {"ssh", "mirvane.pty", std::nullopt},  // three letters: not an SSH id
      {"peer:00000000000000aa", "anything", std::nullopt},
      {"ssh:box", "zorbel", std::nullopt},
      {"ssh:box", "mirvane", std::nullopt},
      {"ssh:box", "mirvane.pty", not_over_ssh},
      {"ssh:box", "Zorbel", not_over_ssh},
      {"ssh:gone", "zorbel", removed},
      {"ssh:never", "mirvane", removed},
      {"ssh:", "zorbel", removed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.value_or("(this computer)") + " " + c.service);
    EXPECT_EQ(service_client_precheck(c.device, c.service), c.refusal);
  }
}

// A link that takes requests and never answers them.
struct MuteLink : AgentBridgeLink {
  std::atomic<int> sent{0};
  bool closed = false;
  base::Status send_request(std::uint64_t, std::string_view, const base::codec::Value&) override {
    ++sent;
    return {};
  }
  void close() override { closed = true; }
};

struct ForgetDevice : ::testing::Test {
  AgentBridgeTimers saved = agent_bridge_timers();
  void SetUp() override {
    // Messages name the server as configured, not by its id.
    ssh_servers_put("box", false, false, "Build box");
    // No second attempt during the test: what the requests see is the first
    // failure or the forgetting.
    auto t = saved;
    t.first_backoff = std::chrono::minutes(10);
    agent_bridge_set_timers(t);
  }
  void TearDown() override { agent_bridge_set_timers(saved); }
};

TEST_F(ForgetDevice, EndsEveryClientOfTheDeviceAndItsRequests) {
  const std::string box = "ssh:box";
  auto daemon = agent_bridge_client(box, kZorbelService);
  auto methods = agent_bridge_client(box, "mirvane");
  auto local = agent_bridge_client(std::nullopt, kZorbelService);
  EXPECT_NE(daemon, methods);
  EXPECT_EQ(agent_bridge_client(box, kZorbelService), daemon);
  // The server cannot be reached: its first attempt has failed.
  ASSERT_TRUE(eventually([&] { return daemon->link_state().kind == LinkState::Kind::Failed; }));
  ASSERT_TRUE(agent_bridge_client_state(box).has_value());

  // One request waits for the daemon's link, one for its reply.
  auto waiting_for_link = agent_bridge_call(daemon, "machine.info", base::codec::Value::object());
  auto mute = std::make_shared<MuteLink>();
  methods->set_link(mute);
  auto waiting_for_reply = agent_bridge_call(methods, "agents.config_get", base::codec::Value::object());
  ASSERT_TRUE(eventually([&] { return mute->sent.load() == 1; }));

  agent_bridge_forget_device(box);
  auto link_reply = agent_bridge_recv(waiting_for_link);
  ASSERT_FALSE(link_reply.ok());
  EXPECT_EQ(link_reply.error().full(), "cannot reach Build box: removed");
  auto reply = agent_bridge_recv(waiting_for_reply);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().full(), "Build box was removed");
  EXPECT_TRUE(mute->closed);
  for (auto* c : {&daemon, &methods}) {
    EXPECT_EQ((*c)->link_state(), (LinkState{LinkState::Kind::Failed, "removed"}));
    EXPECT_TRUE((*c)->removed());
  }
  EXPECT_EQ(agent_bridge_client_state(box), std::nullopt);

  // A new caller gets a fresh client; this computer's stays.
  auto fresh = agent_bridge_client(box, kZorbelService);
  EXPECT_NE(fresh, daemon);
  EXPECT_FALSE(fresh->removed());
  EXPECT_EQ(agent_bridge_client(std::nullopt, kZorbelService), local);
  EXPECT_FALSE(local->removed());
  agent_bridge_forget_device("ssh:never-asked");  // changes nothing
  EXPECT_EQ(agent_bridge_client(box, kZorbelService), fresh);
}

// Requests to devices that cannot be reached end with the reason: an SSH
// server as soon as its state changed once, any other device at the end of
// the link wait.
TEST(DeviceRequests, EndWithTheReasonTheDeviceCannotBeReached) {
  ssh_servers_put("box", false, false, "Build box");
  AgentBridgeTimers saved = agent_bridge_timers();
  auto t = saved;
  t.link_wait = std::chrono::seconds(3);
  t.first_backoff = std::chrono::milliseconds(200);
  agent_bridge_set_timers(t);
  struct Case {
    std::string device;
    std::string service;
    std::string error;
  };
  const std::vector<Case> cases = {
      // The server's host does not resolve: ssh's own error ("*": the text
      // starts so).
      {"ssh:box", "zorbel", "cannot reach Build box: ssh: Could not resolve hostname box*"},
      {"ssh:box", "mirvane.browser", "not available on a server reached over SSH"},
      // Devices nobody knows by name are labelled with their id.
      {"peer:00000000000000ab", "zorbel",
       "cannot reach Mirvane on peer:00000000000000ab: that device is no longer connected to this one"},
      {"relay-device-1", "mirvane",
       "cannot reach Mirvane on relay-device-1: this Mirvane is not signed in (Settings → Cloud account)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device + " " + c.service);
    auto rx = agent_bridge_call(agent_bridge_client(c.device, c.service), "machine.info",
                                base::codec::Value::object());
    auto reply = agent_bridge_recv(rx);
    ASSERT_FALSE(reply.ok());
    if (c.error.ends_with("*")) {
      EXPECT_TRUE(reply.error().full().starts_with(c.error.substr(0, c.error.size() - 1))) << reply.error().full();
    } else {
      EXPECT_EQ(reply.error().full(), c.error);
    }
  }
  // A service the server cannot serve is never tried.
  auto pty = agent_bridge_client("ssh:box", "mirvane.pty");
  const LinkState refused{LinkState::Kind::Failed, "not available on a server reached over SSH"};
  EXPECT_TRUE(eventually([&] { return pty->link_state() == refused; }));
  agent_bridge_set_timers(saved);
}

TEST(EmptyThreadOfUnpairedPeer, SelectsOnlyEmptyIdleThreadsOfUnpairedPeers) {
  auto thread = [](std::uint64_t id, std::optional<std::string> machine, bool with_item) {
    Thread t;
    t.id = id;
    t.machine = std::move(machine);
    if (with_item) t.items.emplace_back();
    return t;
  };
  const std::set<std::string, std::less<>> paired = {"peer:00000000000000aa"};
  StoredState store;
  store.threads = {thread(1, "peer:00000000000000bb", false)};
  HubState hub = hub_state_new(std::move(store));
  hub.running.insert(2);
  // A peer whose daemon link is up (its loop does not try again meanwhile).
  AgentBridgeTimers saved = agent_bridge_timers();
  auto t = saved;
  t.first_backoff = std::chrono::minutes(10);
  agent_bridge_set_timers(t);
  auto ready = agent_bridge_client(std::string("peer:00000000000000cc"), kZorbelService);
  ASSERT_TRUE(eventually([&] { return ready->link_state().kind == LinkState::Kind::Failed; }));
  ready->set_link_state({LinkState::Kind::Ready, {}});
  agent_bridge_set_timers(saved);
  struct Case {
    Thread thread;
    bool selected;
  };
  const std::vector<Case> cases = {
      {thread(1, "peer:00000000000000bb", false), true},
      {thread(3, "peer:00000000000000aa", false), false},  // still paired
      {thread(4, "peer:00000000000000bb", true), false},   // has items
      {thread(2, "peer:00000000000000bb", false), false},  // running
      {thread(5, "peer:00000000000000cc", false), false},  // link up
      {thread(6, "peer", false), false},
      {thread(7, "ssh:box", false), false},
      {thread(8, std::nullopt, false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thread.id);
    EXPECT_EQ(empty_thread_of_unpaired_peer(paired, hub, c.thread), c.selected);
  }
}

// A new link ends only the requests that went out through the links
// before it: one registered before the switch and sent after it, and one
// sent through the new link, still get their replies.
TEST(LinkReplacement, EndsOnlyTheRequestsTheOlderLinksCarried) {
  auto client = std::make_shared<AgentBridgeClient>(std::nullopt, std::string(kZorbelService));
  auto first = std::make_shared<MuteLink>();
  client->set_link(first);
  auto [on_first, on_first_rx] = client->begin_request();
  client->send(on_first, "daemon.status", base::codec::Value::object());
  auto [not_sent, not_sent_rx] = client->begin_request();

  auto second = std::make_shared<MuteLink>();
  client->set_link(second, "lost the connection to the agent service");
  auto lost = agent_bridge_recv(on_first_rx);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().full(), "lost the connection to the agent service");
  client->send(not_sent, "daemon.status", base::codec::Value::object());
  auto [on_second, on_second_rx] = client->begin_request();
  client->send(on_second, "daemon.status", base::codec::Value::object());
  EXPECT_EQ(second->sent.load(), 2);
  EXPECT_EQ(client->pending_count(), 2u);
  EXPECT_TRUE(client->deliver_reply(not_sent, base::codec::Value::object()));
  EXPECT_TRUE(agent_bridge_recv(not_sent_rx).ok());

  // Without an error the requests of the older link are dropped.
  client->set_link(nullptr);
  auto dropped = agent_bridge_recv(on_second_rx);
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().full(), kAgentRuntimeStopped);
  EXPECT_EQ(client->pending_count(), 0u);
}

// Standard error goes to a file while this lives.
struct StderrFile {
  testing::TempDir dir;
  std::filesystem::path path = dir.path() / "stderr";
  int saved = ::dup(2);
  StderrFile() {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrFile() {
    ::dup2(saved, 2);
    ::close(saved);
  }
  std::string text() const {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// A call whose reply nobody waits for writes its failure, and only its
// failure, as one line on standard error.
TEST(AgentBridgeDetach, WritesOneLineOnlyWhenTheCallFailed) {
  std::string written;
  {
    StderrFile err;
    auto [ok_tx, ok_rx] = base::make_oneshot<AgentBridgeReply>();
    auto [failed_tx, failed_rx] = base::make_oneshot<AgentBridgeReply>();
    std::optional<base::OneShotSender<AgentBridgeReply>> dropped_tx;
    auto [tx, dropped_rx] = base::make_oneshot<AgentBridgeReply>();
    dropped_tx.emplace(std::move(tx));
    agent_bridge_detach("session.close", std::move(ok_rx));
    agent_bridge_detach("session.prompt", std::move(failed_rx));
    agent_bridge_detach("env.reload", std::move(dropped_rx));
    ok_tx.send(base::codec::Value::object());
    failed_tx.send(base::Error("no such session").context("prompting"));
    dropped_tx.reset();
    // The successful call had its reply first: had it written anything,
    // that would be there by the time both failures are.
    EXPECT_TRUE(eventually([&] {
      std::string text = err.text();
      return std::count(text.begin(), text.end(), '\n') >= 2;
    }));
    written = err.text();
  }
  std::vector<std::string> lines;
  std::istringstream in(mirvane::testing::without_log_stamps(written));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"mirvane: env.reload failed: the agent runtime stopped",
                                             "mirvane: session.prompt failed: prompting: no such session"}));
}

// A blocking wait inside an asynchronous task could stall the tasks that
// answer it: it ends the process at once, even for a reply already there.
// On a thread of the blocking pool the same wait is fine.
TEST(AgentBridgeRecv, RefusedOnTheRuntimesOwnThreads) {
  auto wait_on = [](bool worker) {
    auto [tx, rx] = base::make_oneshot<AgentBridgeReply>();
    tx.send(base::codec::Value::object());
    std::promise<bool> answered;
    auto job = [&answered, rx = std::move(rx)]() mutable { answered.set_value(agent_bridge_recv(rx).ok()); };
    if (worker) boost::asio::post(base::agent_runtime().executor(), std::move(job));
    else base::agent_runtime().spawn_blocking(std::move(job));
    return answered.get_future().get();
  };
  EXPECT_TRUE(wait_on(false));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(wait_on(true), "a blocking wait for the agent service ran inside an asynchronous task");
}

TEST(DaemonWsUrl, PortInDecimalAndTheTokenUnchanged) {
  EXPECT_EQ(daemon_ws_url(8, "a b"), "ws://127.0.0.1:8/ws?token=a b");
  EXPECT_EQ(daemon_ws_url(65535, ""), "ws://127.0.0.1:65535/ws?token=");
}

}  // namespace
}  // namespace mirvane::core
