// Test support of the bridge's link tests: the agent daemon slot of this
// process, and fake_daemon.py as a stand-in daemon or as a proxy in front of
// the real one whose connections a test can cut.
#pragma once

#include "core/links/agents/agent_processes.h"
#include "core/links/agents/isolated_homes.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "core/links/zorbel_bridge/zorbel_daemon.h"
#include "core/links/zorbel_bridge/service_link.h"
#include "platform/process.h"
#include "session_fixture.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirvane::core {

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

// The token the daemon slot gives for a stand-in.
inline constexpr const char* kStandInToken = "0123456789abcdef0123456789abcdef";

// A daemon in the slot whose address is a stand-in's (see fake_daemon.py).
struct StandIn : InProcessDaemon {
  uint16_t port_;
  std::string token_ = kStandInToken;
  explicit StandIn(uint16_t p) : port_(p) {}
  uint16_t port() const override { return port_; }
  const std::string& token() const override { return token_; }
  bool running() const override { return true; }
  void shutdown() override {}
  void save_sessions() override {}
  void release_home() override {}
};

// The real daemon, reached through the proxy's port.
struct ProxiedDaemon : InProcessDaemon {
  std::unique_ptr<InProcessDaemon> real;
  uint16_t proxy_port;
  ProxiedDaemon(std::unique_ptr<InProcessDaemon> r, uint16_t p) : real(std::move(r)), proxy_port(p) {}
  uint16_t port() const override { return proxy_port; }
  const std::string& token() const override { return real->token(); }
  bool running() const override { return real->running(); }
  void shutdown() override { real->shutdown(); }
  void save_sessions() override { real->save_sessions(); }
  void release_home() override { real->release_home(); }
};

// The events a follower of a session received.
struct Collected {
  std::mutex mu;
  std::vector<zorbel::EventEnvelope> events;
  SessionEventSender follower() {
    return [this](const zorbel::EventEnvelope& e) {
      std::lock_guard lock(mu);
      events.push_back(e);
      return true;
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (auto& e : events)
      if (auto l = testing::event_line(e.event)) out.push_back(*l);
    return out;
  }
  std::vector<std::uint64_t> seqs() {
    std::lock_guard lock(mu);
    std::vector<std::uint64_t> out;
    for (auto& e : events) out.push_back(e.seq);
    return out;
  }
  bool has(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
};

// The daemon slot and stand-ins of one test; the test's own fixture owns
// the temporary home and ZORBEL_HOME.
struct LinkHarness {
  AgentBridgeTimers saved = agent_bridge_timers();
  platform::PipedChild stand_in;
  uint16_t stand_in_port = 0;

  void link_teardown() {
    stop_stand_in();
    set_hosts_agents(false);
    service_daemon_stop(30s);
    agent_bridge_set_timers(saved);
    forget_local_streams();
  }

  // The process's own client of the daemon in the slot followed the
  // sessions of this test's hubs: they end with the test. Left in place,
  // the client would reopen them on the next test's daemon, whose history
  // requests (and failures) would then be that test's to count.
  static void forget_local_streams() {
    if (!agent_bridge_client_state(std::nullopt)) return;
    auto local = agent_bridge_client(std::nullopt, kZorbelService);
    std::lock_guard lock(local->session_streams().mu);
    local->session_streams().streams.clear();
  }

  // Ends the stand-in (its port then refuses connections).
  void stop_stand_in() {
    if (stand_in.pid > 0) {
      ::close(stand_in.stdin_fd);
      ::close(stand_in.stdout_fd);
      platform::signal_process(stand_in.pid, SIGKILL);
      (void)platform::wait_child(stand_in.pid);
      stand_in = {};
    }
  }

  // Starts fake_daemon.py in `mode`; returns its port.
  uint16_t spawn_stand_in(const std::string& mode) {
    platform::ProcessSetup setup;
    setup.argv = {"/usr/bin/python3", std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/fake_daemon.py", mode};
    setup.die_with_parent = true;
    platform::StdioSetup stdio;
    stdio.err = platform::StdioMode::inherit;
    auto child = platform::spawn_piped(setup, stdio);
    EXPECT_TRUE(child.ok()) << child.error().full();
    if (!child.ok()) return 0;
    stand_in = *child;
    // The proxy stands in for the way a client reaches the daemon, on the
    // user's behalf: a child of this process the service would otherwise
    // not place.
    agent_process_record_user(child->pid);
    std::string line;
    char c;
    while (::read(stand_in.stdout_fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    EXPECT_FALSE(line.empty());
    return line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line));
  }

  // Starts fake_daemon.py in `mode` and puts it in the daemon slot.
  void start_stand_in(const std::string& mode) {
    uint16_t port = spawn_stand_in(mode);
    ASSERT_NE(port, 0);
    stand_in_port = port;
    set_hosts_agents(true);
    auto started = service_daemon_start([port](zorbel::Config, uint16_t, std::string)
                                            -> base::Result<std::unique_ptr<InProcessDaemon>> {
      return std::unique_ptr<InProcessDaemon>(std::make_unique<StandIn>(port));
    });
    ASSERT_TRUE(started.ok()) << started.error().full();
  }

  // Puts the real daemon, with `agents` in its catalogue, in the slot behind
  // the proxy of fake_daemon.py.
  void start_proxied_daemon(std::vector<zorbel::CustomAgent> agents) {
    uint16_t proxy = spawn_stand_in("proxy");
    ASSERT_NE(proxy, 0);
    int control = stand_in.stdin_fd;
    set_hosts_agents(true);
    auto started = service_daemon_start([proxy, control, agents](zorbel::Config config, uint16_t port,
                                                                 std::string token)
                                            -> base::Result<std::unique_ptr<InProcessDaemon>> {
      for (const auto& a : agents) config.custom_agents.push_back(a);
      auto real = zorbel_daemon_starter()(std::move(config), port, std::move(token));
      if (!real.ok()) return std::move(real).error();
      std::string line = "target " + std::to_string((*real)->port()) + "\n";
      if (::write(control, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return base::Error("cannot reach the proxy");
      return std::unique_ptr<InProcessDaemon>(std::make_unique<ProxiedDaemon>(std::move(*real), proxy));
    });
    ASSERT_TRUE(started.ok()) << started.error().full();
  }

  // Tells the proxy to cut every open connection.
  void drop_links() {
    ASSERT_EQ(::write(stand_in.stdin_fd, "drop\n", 5), 5);
  }

  // Hands the "sessions" stand-in one line of actions (a JSON list).
  void control(const std::string& actions) {
    std::string line = actions + "\n";
    ASSERT_EQ(::write(stand_in.stdin_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  std::shared_ptr<AgentBridgeClient> new_client() {
    auto client = std::make_shared<AgentBridgeClient>(std::nullopt, "zorbel");
    service_client_start_loop(client);
    return client;
  }

  // One "session.list" request of `client` and its reply.
  static auto list_sessions(const std::shared_ptr<AgentBridgeClient>& client) {
    auto rx = agent_bridge_call(client, "session.list", base::codec::Value::object());
    return agent_bridge_recv(rx);
  }
};

struct LinkFixture : ::testing::Test, LinkHarness {
  testing::TempHome home;

  void SetUp() override {
    platform::set_env("ZORBEL_HOME", (home.root() / "z").string());
    platform::unset_env("MIRVANE_ZORBEL_PORT");
    // The daemon slot serves only once the test has chosen its daemon, so a
    // client left from an earlier test never starts one in between.
  }
  void TearDown() override {
    link_teardown();
    platform::unset_env("ZORBEL_HOME");
  }
};

}  // namespace mirvane::core
