#include "desktop/usage/usage_names.h"

#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace mirvane::desktop {
namespace {

TEST(UsageAgentName, DeviceListThenCatalogueThenTheKey) {
  const UsageAgentNames device = {{"claude-profile-work", "Claude at work"}, {"codex", "Codex (B)"}};
  const UsageAgentNames catalogue = {{"claude", "Claude Code"}, {"codex", "Codex"}, {"gemini", "Gemini CLI"}};
  struct Case {
    std::optional<UsageAgentNames> device;
    std::string key;
    std::string name;
  };
  const Case cases[] = {
      {device, "codex", "Codex (B)"},           // the device's name wins over the catalogue's
      {device, "claude", "Claude at work"},     // found by its base agent name
      {device, "gemini", "Gemini CLI"},         // not on the device: the catalogue
      {std::nullopt, "codex", "Codex"},         // no list for the device
      {UsageAgentNames{}, "zeta", "Zeta"},      // known to neither
      {std::nullopt, "\u00dfagent", "SSagent"}, // a first letter of two upper-case letters
      {std::nullopt, "\u5de5\u5177", "\u5de5\u5177"},
      {std::nullopt, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(usage_agent_name(c.device, catalogue, c.key), c.name) << c.key;
}

TEST(UsageAgentName, CatalogueHoldsBuiltInAndCustomAgents) {
  testing::TempHome home;
  testing::ScopedEnv env;
  const auto daemon = home.root() / "daemon";
  std::filesystem::create_directories(daemon);
  env.set("ZORBEL_HOME", daemon.string());
  auto find = [](const UsageAgentNames& names, const std::string& id) {
    auto it = std::find_if(names.begin(), names.end(), [&](const UsageAgentName& n) { return n.id == id; });
    return it == names.end() ? std::string("<none>") : it->name;
  };
  // No configuration: the built-in agents.
  EXPECT_NE(find(usage_catalogue_names(), "claude"), "<none>");
  EXPECT_EQ(find(usage_catalogue_names(), "mine"), "<none>");
  std::ofstream(daemon / "config.json") << R"({"custom_agents":[{"id":"mine","name":"My <b>agent</b>","command":"x"}]})";
  EXPECT_EQ(find(usage_catalogue_names(), "mine"), "My <b>agent</b>");
  // A damaged file reads as the defaults and writes nothing.
  std::ofstream(daemon / "config.json") << "{ not json";
  EXPECT_NE(find(usage_catalogue_names(), "claude"), "<none>");
  std::ifstream kept(daemon / "config.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{ not json");
}

}  // namespace
}  // namespace mirvane::desktop
