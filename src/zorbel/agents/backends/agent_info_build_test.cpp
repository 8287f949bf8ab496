/*
 * Exercises the newest-version lookup end to end, then the update verdict and the detection of the
 * install source. The lookup goes from the agent id through its recipe and the registry setting to
 * a curl run against a local HTTP server, whose request log also shows when nothing was asked. The
 * install cases pass paths that need not exist, since there the path text alone decides the
 * expected source.
 */
#include "zorbel/agents/backends/agent_info_build.h"

#include "run_async.h"
#include "scoped_env.h"
#include "stub_http.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using mirvane::testing::ScopedEnv;
using mirvane::testing::StubHttp;
using mirvane::testing::run_async;

// The npm registry answers through a stand-in on loopback, reached with
// the real curl.
TEST(LatestVersion, NpmRegistryStandIn) {
  // Only the first answer is usable. The others must end in nullopt: a version with a space in it,
  // a number where a string belongs, 81 digits in a row, and a good body sent with status 500.
  StubHttp registry({
      {"/@anthropic-ai%2Fclaude-code/latest", {200, R"({"name": "x", "version": "2.3.4"})", {}}},
      {"/@google%2Fgemini-cli/latest", {200, R"({"version": "1.4.0 beta"})", {}}},
      {"/@openai%2Fcodex/latest", {200, R"({"version": 5})", {}}},
      {"/opencode-ai/latest", {200, "{\"version\": \"" + std::string(81, '1') + "\"}", {}}},
      {"/openclaw/latest", {500, R"({"version": "1.0.0"})", {}}},
  });
  ScopedEnv env;
  // The lower-case name is cleared so that a value from the machine running the test cannot take
  // the place of the stub's address.
  env.set("npm_config_registry", std::nullopt);
  env.set("NPM_CONFIG_REGISTRY", registry.url());
  EXPECT_EQ(npm_registry_base(), registry.url() + "/");
  EXPECT_EQ(run_async(agent_latest_version("claude", true, true)), "2.3.4");
  EXPECT_EQ(run_async(agent_latest_version("gemini", true, true)), std::nullopt);
  EXPECT_EQ(run_async(agent_latest_version("codex", true, true)), std::nullopt);
  EXPECT_EQ(run_async(agent_latest_version("opencode", true, true)), std::nullopt);
  EXPECT_EQ(run_async(agent_latest_version("openclaw", true, true)), std::nullopt);
  // Not asked, a custom agent, or an agent without a source: no request.
  const auto asked = registry.requests().size();
  EXPECT_EQ(run_async(agent_latest_version("claude", true, false)), std::nullopt);
  EXPECT_EQ(run_async(agent_latest_version("claude", false, true)), std::nullopt);
  EXPECT_EQ(run_async(agent_latest_version("kimi", true, true)), std::nullopt);
  // Earlier lookups left entries in the log, so an unchanged count is what proves that no request
  // went out.
  EXPECT_EQ(registry.requests().size(), asked);
  EXPECT_EQ(registry.requests().front(), "/@anthropic-ai%2Fclaude-code/latest");
  // A registry setting that is not a web address is not used.
  env.set("NPM_CONFIG_REGISTRY", "file:///etc");
  EXPECT_EQ(npm_registry_base(), "https://registry.npmjs.org/");
}

TEST(LatestVersion, UpdateStates) {
  // Text before a number is skipped, so "codex-cli 0.48.0" compares as 0.48.0 and is older than
  // 0.49.1, while "build 7" has a single numeric part and gives "unknown".
  struct Case {
    const char* id;
    std::optional<std::string> installed, latest;
    const char* want;
  } cases[] = {
      {"claude", "1.2.0", "1.2", "current"},
      {"claude", "1.2.0-beta.2", "1.2.0", "available"},
      {"claude", "1.2.0-beta.11", "1.2.0-beta.2", "current"},
      {"cursor", "2025.1.2-aaa", "2025.1.2-bbb", "unknown"},
      {"claude", "2025.1.2-aaa", "2025.1.2-bbb", "available"},
      {"claude", "build 7", "1.0.0", "unknown"},
      {"claude", std::nullopt, "1.0.0", "unknown"},
      {"claude", "codex-cli 0.48.0", "0.49.1", "available"},
  };
  for (const auto& c : cases) EXPECT_STREQ(update_state(c.id, c.installed, c.latest), c.want) << c.id;
}

TEST(InstallDetection, WingetIsReportedWithoutCommandsAndMissingAgentsGetNpm) {
  auto missing = detect_agent_install("claude", std::nullopt);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->install_command, "npm install -g @anthropic-ai/claude-code@latest");
  auto winget = detect_agent_install(
      "claude", std::filesystem::path("/c/Users/u/AppData/Local/Microsoft/WinGet/Packages/"
                                      "Anthropic.ClaudeCode_Microsoft.Winget.Source_8wekyb3d8bbwe/claude"));
  ASSERT_TRUE(winget);
  EXPECT_EQ(winget->source, "winget");
  EXPECT_FALSE(winget->update_command);
  EXPECT_FALSE(winget->uninstall_command);
  // Lying under WinGet/Packages is not enough: with a folder named "Bad Id (1)" the source stays
  // "unknown".
  auto odd = detect_agent_install("zari", std::filesystem::path("/x/WinGet/Packages/Bad Id (1)/zari"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->source, "unknown");
  EXPECT_EQ(agent_install_recipe("claude").winget_id, "Anthropic.ClaudeCode");
}

}  // namespace
}  // namespace zorbel
