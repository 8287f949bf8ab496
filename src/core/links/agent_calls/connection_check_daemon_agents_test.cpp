// agents.test end to end: the service's connection test over its agent
// daemon client, a real agent daemon in this process, and the real Gemini
// CLI answering through the scripted model server.
#include "core/links/agent_calls/connection_check.h"
#include "core/links/agent_calls/settings_calls.h"

#include "offline_agents.h"
#include "run_async.h"
#include "zorbel/daemon/client.h"
#include "zorbel/run/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace mirvane::core {
namespace {

using namespace std::chrono_literals;
using mirvane::testing::run_async;

// The bridge client's link carried by the daemon's own client: requests go
// out one by one, pushed events are routed into the followed sessions.
class DaemonClientLink : public AgentBridgeLink {
 public:
  DaemonClientLink(std::shared_ptr<AgentBridgeClient> bridge, std::shared_ptr<zorbel::DaemonClient> daemon)
      : bridge_(std::move(bridge)), daemon_(std::move(daemon)) {
    // Started in the constructor's body, when the members it reads, `stop_` among them, are
    // already initialised.
    pump_ = std::thread([this] {
      while (!stop_) {
        auto event = run_async(daemon_->next_event(200ms));
        // No event means either a quiet 200 ms or a closed client; only the second ends the pump.
        if (!event) {
          if (daemon_->closed()) return;
          continue;
        }
        // The stream table is shared with the bridge's own users, so routing happens under its
        // mutex.
        std::lock_guard lock(bridge_->session_streams().mu);
        session_stream_route_event(bridge_->session_streams().streams, std::move(*event));
      }
    });
  }
  // Stops the pump first, then waits for each request still in flight, so no thread is left using
  // the daemon's client after the link is gone.
  ~DaemonClientLink() override {
    stop_ = true;
    pump_.join();
    std::lock_guard lock(mu_);
    for (auto& t : requests_) t.join();
  }
  // Returns as soon as the request has its thread. The outcome, reply or error, reaches the bridge
  // later through deliver_reply, matched by `id`.
  base::Status send_request(std::uint64_t id, std::string_view method, const base::codec::Value& params) override {
    auto bridge = bridge_;
    auto daemon = daemon_;
    // Copied because the view may not outlive this call, while the thread runs on after it.
    std::string m(method);
    // Answered on a thread of its own so the runtime is never blocked;
    // every such thread is joined before the link goes.
    std::lock_guard lock(mu_);
    // Everything is captured by value, so the thread needs nothing from the link itself.
    requests_.emplace_back([bridge, daemon, id, m, params] {
      auto reply = run_async(daemon->request(m, params));
      bridge->deliver_reply(id, std::move(reply));
    });
    return {};
  }

 private:
  std::shared_ptr<AgentBridgeClient> bridge_;
  std::shared_ptr<zorbel::DaemonClient> daemon_;
  std::atomic<bool> stop_{false};
  std::thread pump_;
  std::mutex mu_;
  std::vector<std::thread> requests_;
};

// Sets up a daemon, a client connected to it and a link that plugs this client into the service's
// bridge. The tests then call the same entry point as the service.
class AgentsTestThroughDaemon : public mirvane::testing::OfflineAgentTest {
 protected:
  std::optional<zorbel::DaemonHandle> daemon;
  std::shared_ptr<DaemonClientLink> link;
  // Asked for with the same arguments as in agent_test_task. The tests depend on both getting one
  // client, as the link set here is what carries the tested calls.
  std::shared_ptr<AgentBridgeClient> bridge = agent_bridge_client(std::nullopt, kZorbelService);

  void start(const char* answer) {
    const std::string script = std::string(R"({"default_text": "none", "side_text": "Test",
      "turns": [{"match": "Connection test", "repeat": true, "steps": [{"text": ")") + answer + R"("}]}]})";
    ASSERT_NO_FATAL_FAILURE(start_offline("gemini", script));
    ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
    zorbel::Config config;
    config.machine_id = "machine-test";
    zorbel::CustomAgent gemini;
    gemini.id = "gemini-offline";
    // Registered as a custom agent under its own id, with the offline environment, so the daemon
    // starts the CLI against the scripted model server.
    gemini.command = mirvane::testing::test_agent_bin("gemini").string();
    gemini.args = {"--acp"};
    gemini.protocol = "acp";
    for (const auto& [k, v] : gemini_env()) gemini.env[k] = v;
    config.custom_agents.push_back(gemini);
    // Port 0 lets the system choose a free port; the real one is read back from the handle for the
    // connect below.
    auto started = run_async(zorbel::serve_daemon(config, std::string("tok-") + std::to_string(::getpid()),
                                                  std::nullopt, std::uint16_t{0}));
    ASSERT_TRUE(started.ok()) << started.error().full();
    daemon = std::move(*started);
    auto client = run_async(zorbel::DaemonClient::connect(daemon->port, daemon->token));
    ASSERT_TRUE(client.ok()) << client.error().full();
    link = std::make_shared<DaemonClientLink>(bridge, *client);
    bridge->set_link(link);
  }
  void TearDown() override {
    // The order matters: the bridge lets go of the link first, then the link's threads are joined
    // while the daemon can still answer them, and the daemon goes last.
    bridge->set_link(nullptr);
    link.reset();
    // Empty when start() failed before the daemon was up.
    if (daemon) zorbel::daemon_retire(*daemon);
    OfflineAgentTest::TearDown();
  }
};

TEST_F(AgentsTestThroughDaemon, TheAgentAnswers) {
  ASSERT_NO_FATAL_FAILURE(start("MIRVANE_OK"));
  auto rx = agent_bridge_agents_test_start("gemini-offline", {});
  // Blocks until the test started above has delivered its result.
  auto elapsed = agent_settings_recv(rx);
  ASSERT_TRUE(elapsed.ok()) << elapsed.error().full();
  EXPECT_GT(elapsed->count(), 0);
}

// An answer without the word has to come back through the daemon as an error. Only its beginning
// is compared, as the agent may add text of its own.
TEST_F(AgentsTestThroughDaemon, AWrongAnswerIsReported) {
  ASSERT_NO_FATAL_FAILURE(start("no idea"));
  auto rx = agent_bridge_agents_test_start("gemini-offline", {});
  auto elapsed = agent_settings_recv(rx);
  ASSERT_FALSE(elapsed.ok());
  EXPECT_TRUE(elapsed.error().full().starts_with("unexpected answer: ")) << elapsed.error().full();
}

}  // namespace
}  // namespace mirvane::core
