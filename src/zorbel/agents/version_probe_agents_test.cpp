// Version probes against the installed agent executables: they answer
// offline, and Claude Code's answer picks how instructions are delivered.
#include "zorbel/agents/claude/claude.h"
#include "zorbel/agents/probe_run.h"

#include "run_async.h"
#include "test_agents.h"

#include <gtest/gtest.h>


namespace zorbel {
namespace {

using namespace std::chrono_literals;

TEST(AgentVersionProbe, RealExecutables) {
  const std::pair<const char*, const char*> agents[] = {
      {"gemini", "0.72.0"}, {"claude", "2.1.328"}, {"codex", "0.169.0"}};
  for (const auto& [name, version] : agents) {
    // The catalogue allows 8 s; a loaded test machine starting three large
    // Node programs side by side can take longer, which is not what is tested.
    auto out = mirvane::testing::run_async(
        agent_run_capture(60s, mirvane::testing::test_agent_bin(name), {"--version"}));
    ASSERT_TRUE(out.has_value()) << name;
    EXPECT_NE(out->find(version), std::string::npos) << name << ": " << *out;
    if (std::string(name) == "claude") {
      EXPECT_TRUE(claude::version_supports_prompt_file(*out));
    }
  }
  // An executable that fails its probe gives nothing.
  EXPECT_FALSE(mirvane::testing::run_async(
      agent_run_capture(60s, mirvane::testing::test_agent_bin("codex"), {"--no-such-flag"})));
}

}  // namespace
}  // namespace zorbel
