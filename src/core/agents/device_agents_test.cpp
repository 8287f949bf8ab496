#include "core/agents/device_agents.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using List = std::vector<std::string>;

TEST(DeviceAgents, ListsFollowThisComputerUntilChanged) {
  Prefs prefs;
  prefs.enabled_agents = {"claude", "codex"};
  prefs.remote_enabled_agents["E"] = {"gemini"};

  EXPECT_EQ(enabled_agents_for_device(prefs, std::nullopt), (List{"claude", "codex"}));
  EXPECT_EQ(enabled_agents_for_device(prefs, "D"), (List{"claude", "codex"}));
  EXPECT_EQ(enabled_agents_for_device(prefs, "E"), (List{"gemini"}));
  EXPECT_EQ(enabled_agents_for_device(prefs, "e"), (List{"claude", "codex"}));  // exact ids

  EXPECT_TRUE(agent_enabled_for_device(prefs, "D", "codex"));
  EXPECT_FALSE(agent_enabled_for_device(prefs, "E", "codex"));
  EXPECT_FALSE(agent_enabled_for_device(prefs, std::nullopt, "Claude"));
}

TEST(DeviceAgents, Changes) {
  struct Case {
    const char* name;
    std::optional<std::string> device;
    const char* agent;
    bool enabled;
    List want_local;
    std::optional<List> want_device;  // the entry for "D" afterwards
  } cases[] = {
      {"disable on a new device copies the local list", "D", "codex", false,
       {"claude", "codex"}, List{"claude"}},
      {"enable again moves to the end", std::nullopt, "claude", true, {"codex", "claude"},
       std::nullopt},
      {"disable an absent agent still creates the entry", "D", "pi", false,
       {"claude", "codex"}, List{"claude", "codex"}},
      {"enable on a device appends", "D", "pi", true, {"claude", "codex"},
       List{"claude", "codex", "pi"}},
      {"disable locally", std::nullopt, "claude", false, {"codex"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs prefs;
    prefs.enabled_agents = {"claude", "codex"};
    set_agent_enabled_for_device(prefs, c.device, c.agent, c.enabled);
    EXPECT_EQ(prefs.enabled_agents, c.want_local);
    auto it = prefs.remote_enabled_agents.find("D");
    if (c.want_device) {
      ASSERT_NE(it, prefs.remote_enabled_agents.end());
      EXPECT_EQ(it->second, *c.want_device);
    } else {
      EXPECT_EQ(it, prefs.remote_enabled_agents.end());
    }
  }
}

TEST(DeviceAgents, DeviceListIsIndependentAfterFirstChange) {
  Prefs prefs;
  prefs.enabled_agents = {"claude", "claude", "codex"};
  set_agent_enabled_for_device(prefs, "D", "claude", false);
  EXPECT_EQ(prefs.remote_enabled_agents["D"], (List{"codex"}));  // every occurrence removed
  set_agent_enabled_for_device(prefs, std::nullopt, "gemini", true);
  EXPECT_EQ(prefs.remote_enabled_agents["D"], (List{"codex"}));
}

}  // namespace
}  // namespace mirvane::core
