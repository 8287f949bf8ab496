#include "core/ssh/servers.h"

#include "core/agents/agent_homes.h"
#include "core/agents/home_isolated.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(SshServers, DeviceHasCoreOnlyForServersMarkedCore) {
  ssh_servers_put("box", true);
  ssh_servers_put("plain", false);
  ssh_servers_put("gone", true, /*removed=*/true);
  EXPECT_TRUE(ssh_device_has_core("ssh:box"));
  EXPECT_TRUE(ssh_device_has_core("ssh:gone"));
  EXPECT_FALSE(ssh_device_has_core("ssh:plain"));
  EXPECT_FALSE(ssh_device_has_core("ssh:unknown"));
  EXPECT_FALSE(ssh_device_has_core("box"));
  EXPECT_FALSE(ssh_device_has_core("peer:0123456789abcdef"));
}

TEST(AgentHomeIsolated, FamiliesOnlyWhileIsolationIsInForce) {
  EXPECT_FALSE(agent_home_isolated("codex"));  // not isolated in this process yet
  ASSERT_TRUE(agent_home_isolation_set(AgentHomeIsolation{}));
  for (auto [agent, want] : std::vector<std::pair<const char*, bool>>{
           {"codex", true}, {"claude", true}, {"claude-profile-work", true}, {"kiro", true},
           {"gemini", false}, {"claudette", false}, {"", false}}) {
    EXPECT_EQ(agent_home_isolated(agent), want) << agent;
  }
}

}  // namespace
}  // namespace mirvane::core
