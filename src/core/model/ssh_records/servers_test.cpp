/*
 * Checks which device ids count as having a core, how device ids and target labels are spelled,
 * and which agent names fall under home isolation. The first case fills the process-wide store
 * through ssh_servers_put, so no ssh.json is needed.
 */
#include "core/model/ssh_records/servers.h"

#include "core/links/agents/agent_homes.h"
#include "core/links/agents/home_isolated.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(SshServers, DeviceHasCoreOnlyForServersMarkedCore) {
  ssh_servers_put("box", true);
  ssh_servers_put("plain", false);
  // A removed server keeps its flag: the lookup tries the configured servers first and then the
  // removed ones, so "ssh:gone" still answers true.
  ssh_servers_put("gone", true, /*removed=*/true);
  EXPECT_TRUE(ssh_device_has_core("ssh:box"));
  EXPECT_TRUE(ssh_device_has_core("ssh:gone"));
  EXPECT_FALSE(ssh_device_has_core("ssh:plain"));
  EXPECT_FALSE(ssh_device_has_core("ssh:unknown"));
  EXPECT_FALSE(ssh_device_has_core("box"));
  EXPECT_FALSE(ssh_device_has_core("peer:0123456789abcdef"));
}

TEST(SshServers, DeviceIdAndTargetLabel) {
  EXPECT_EQ(ssh_device_id("build box"), "ssh:build box");
  EXPECT_TRUE(is_ssh_device_id(ssh_device_id("x")));
  EXPECT_EQ(ssh_target_label("h.example", "ann", 2222), "ann@h.example:2222");
  EXPECT_EQ(ssh_target_label("h.example", "ann", std::nullopt), "ann@h.example");
  EXPECT_EQ(ssh_target_label("h.example", std::nullopt, 22), "h.example:22");
  EXPECT_EQ(ssh_target_label("h.example", std::nullopt, std::nullopt), "h.example");
}

// The isolation record is written once per process: the test runs in a
// child process of its own, so that other cases may come before it.
TEST(AgentHomeIsolated, FamiliesOnlyWhileIsolationIsInForce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations inside the child don't reach the parent by themselves, so the child turns
  // them into exit code 1, which ExitedWithCode(0) rejects.
  EXPECT_EXIT(
      {
        EXPECT_FALSE(agent_home_isolated("codex"));  // not isolated in this process yet
        EXPECT_TRUE(agent_home_isolation_set(AgentHomeIsolation{}));
        for (auto [agent, want] : std::vector<std::pair<const char*, bool>>{
                 {"codex", true}, {"claude", true}, {"claude-profile-work", true}, {"kiro", true},
                 {"gemini", false}, {"claudette", false}, {"", false}}) {
          // "claude-profile-work" counts and "claudette" does not, so a bare prefix match on
          // "claude" would fail here.
          EXPECT_EQ(agent_home_isolated(agent), want) << agent;
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirvane::core
