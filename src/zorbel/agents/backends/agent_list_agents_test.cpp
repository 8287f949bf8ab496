// The agent list over the real agent executables: versions (Pi answers on
// standard error) and the capabilities of Claude Code and Codex.
#include "zorbel/agents/backends/agent_list.h"

#include "run_async.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(AgentListRealAgents, VersionsAndCapabilities) {
  mirvane::testing::TempHome home;
  std::filesystem::create_directories(home.user() / ".codex");
  const std::pair<const char*, const char*> agents[] = {
      {"claude", "2.1.328"}, {"codex", "0.169.0"}, {"gemini", "0.72.0"}, {"pi", "0.73.1"}};
  for (const auto& [id, version] : agents) {
    std::string var = "ZORBEL_" + std::string(id) + "_BIN";
    for (auto& c : var) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ::setenv(var.c_str(), mirvane::testing::test_agent_bin(id).c_str(), 1);
  }
  auto list = mirvane::testing::run_async(agents_list(Config{}, false));
  for (const auto& [id, version] : agents) {
    auto it = std::find_if(list.begin(), list.end(), [&](const AgentInfo& a) { return a.id == id; });
    ASSERT_NE(it, list.end()) << id;
    EXPECT_EQ(it->status, "ready") << id;
    ASSERT_TRUE(it->version) << id;
    EXPECT_NE(it->version->find(version), std::string::npos) << id << ": " << *it->version;
    EXPECT_FALSE(it->update) << id;
  }
  EXPECT_EQ(list[0].capabilities, std::vector<std::string>{"web_search"});
  // No plugins are enabled in this Codex home: browser and computer use stay out.
  EXPECT_EQ(list[1].capabilities, std::vector<std::string>{"image_generation"});
  for (const auto& [id, version] : agents) {
    std::string var = "ZORBEL_" + std::string(id) + "_BIN";
    for (auto& c : var) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ::unsetenv(var.c_str());
  }
}

}  // namespace
}  // namespace zorbel
