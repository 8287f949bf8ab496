// Test support: the project's ACP test agent (tests/fixtures/acp-agent, on
// the official ACP SDK of the test agents) in the agent daemon's catalogue
// of a `mirvane serve` home, as the custom agent "fake". Its prompt picks
// what it does: "say<<x>>" answers x, "wait" runs until cancelled. The test
// target defines MIRVANE_SOURCE_DIR.
#pragma once

#include "base/files.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvane::testing {

inline constexpr char kAcpTestAgent[] = "fake";

// Writes the agent daemon's configuration in `app_home` (its `agent`
// folder, where a service without ZORBEL_HOME keeps its daemon's home).
inline void write_acp_test_agent(const std::filesystem::path& app_home) {
  const std::filesystem::path agent_home = app_home / "agent";
  std::filesystem::create_directories(agent_home);
  const std::filesystem::path script =
      std::filesystem::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/acp-agent/agent.mjs";
  const std::string config =
      R"({"custom_agents":[{"id":")" + std::string(kAcpTestAgent) + R"(","command":"node","args":[")" +
      script.string() + R"("],"protocol":"acp","env":{"ACP_SDK_DIR":")" +
      (test_agents_dir() / "node_modules/@agentclientprotocol/sdk").string() + R"("}}]})";
  EXPECT_TRUE(base::write_file_atomic(agent_home / "config.json", config).ok());
}

}  // namespace mirvane::testing
