// Test support: the set-up of a session of an installed agent CLI against
// the scripted model server of an OfflineAgentTest.
#pragma once

#include "offline_agents.h"
#include "zorbel/agents/agent_setup.h"

#include <filesystem>
#include <utility>

namespace zorbel {

// The CLI `agent` (test_agent_bin) speaking `protocol`, run in `work` with
// `env` (the test's environment for that CLI); the rest as a new set-up.
inline AgentSetup offline_agent_setup(const char* agent, ProtocolKind protocol, const std::filesystem::path& work,
                                      mirvane::testing::EnvList env) {
  AgentSetup s = agent_setup_new(agent, protocol);
  s.commands = {mirvane::testing::test_agent_bin(agent).string()};
  s.cwd = work;
  s.env = std::move(env);
  return s;
}

}  // namespace zorbel
