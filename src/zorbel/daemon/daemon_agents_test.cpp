// The daemon with a real agent CLI, offline: Gemini CLI over ACP plays a
// scripted turn from the model server, and an independent WebSocket client
// follows the session's events over /ws.
#include "daemon_test_support.h"
#include "offline_agents.h"

namespace zorbel {
namespace {

struct DaemonWithRealAgent : mirvane::testing::OfflineAgentTest {
  std::optional<DaemonHandle> handle;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_offline(
        "gemini", R"({"turns": [{"match": "say hello", "steps": [
                        {"text": "Hello from the scripted model!"}]}]})"));
    ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
  }
  void TearDown() override {
    if (handle) daemon_retire(*handle);
    OfflineAgentTest::TearDown();
  }
};

TEST_F(DaemonWithRealAgent, AGeminiSessionStreamsItsTurnToSubscribers) {
  CustomAgent gemini;
  gemini.id = "my-gemini";
  gemini.command = mirvane::testing::test_agent_bin("gemini").string();
  gemini.args = {"--acp"};
  for (auto& [k, v] : gemini_env()) gemini.env[k] = v;
  Config config;
  config.machine_id = "m-1";
  config.custom_agents = {gemini};
  auto h = mirvane::testing::run_async(serve_daemon(config, "agent-token", std::nullopt, 0));
  ASSERT_TRUE(h.ok()) << h.error().full();
  handle = std::move(*h);
  std::string setup = R"({"agent": "my-gemini", "cwd": ")" + work.string() +
                     R"(", "prompt": "say hello", "expect": "Hello from the scripted model!"})";
  EXPECT_EQ(testing::run_probe(handle->port, handle->token, "session", setup), "");
}

}  // namespace
}  // namespace zorbel
