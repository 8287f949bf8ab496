#include "core/links/agents/agent_homes.h"

#include "platform/process.h"
#include "temp_home.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <vector>

namespace mirvane::core {
namespace {

using mirvane::testing::ScopedEnv;

AgentHomeIsolation isolation_with(std::optional<std::string> codex_home) {
  AgentHomeIsolation rec;
  for (std::size_t i = 0; i < kIsolatedAgentVars.size(); ++i) rec.env[i] = {kIsolatedAgentVars[i], {}};
  rec.env[0].second = std::move(codex_home);
  rec.codex_home = "/u/.codex";
  rec.claude_config_dir = "/u/.claude";
  rec.kiro_home = "/u/.kiro";
  return rec;
}

TEST(EnvVarEffective, LiveEnvironmentValues) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::optional<std::string> want;
  } cases[] = {
      {"unset", std::nullopt, std::nullopt},
      {"plain", "/x", "/x"},
      {"spaces only", "  ", std::nullopt},
      {"empty", "", std::nullopt},
      {"tab and newline", "\t\n", std::nullopt},
      {"no-break space", "\xC2\xA0", std::nullopt},
      {"ideographic space", "\xE3\x80\x80 ", std::nullopt},
      {"leading space kept", " /x", " /x"},
      {"not UTF-8", "/x\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    env.set("MIRVANE_TEST_AGENT_VAR", c.value);
    EXPECT_EQ(env_var_effective(nullptr, "MIRVANE_TEST_AGENT_VAR"), c.want);
  }
}

TEST(EnvVarEffective, CapturedValuesWinForCapturedNames) {
  ScopedEnv env;
  env.set("CODEX_HOME", "/service/agents/codex");
  env.set("CLAUDE_CONFIG_DIR", "/service/agents/claude");
  env.set("PATH", "/usr/bin");

  struct Case {
    const char* name;
    std::optional<std::string> captured_codex;
    const char* var;
    std::optional<std::string> want;
  } cases[] = {
      {"user's value, not the isolated one", "/home/u/.codex-mine", "CODEX_HOME", "/home/u/.codex-mine"},
      {"user had none", std::nullopt, "CODEX_HOME", std::nullopt},
      {"captured blank", " \t", "CODEX_HOME", std::nullopt},
      {"captured bytes not UTF-8", std::string("/h/\xFF\xFEx"), "CODEX_HOME", "/h/\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"truncated sequence", std::string("/h/\xE2\x82"), "CODEX_HOME", "/h/\xEF\xBF\xBD"},
      {"captured but unset reads none", "/x", "CLAUDE_CONFIG_DIR", std::nullopt},
      {"other names read live", "/x", "PATH", "/usr/bin"},
      {"names are case-sensitive", "/x", "codex_home", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rec = isolation_with(c.captured_codex);
    EXPECT_EQ(env_var_effective(&rec, c.var), c.want);
  }
}

TEST(AgentConfigHomes, FromEnvironmentOrRecord) {
  ScopedEnv env;
  env.set("CLAUDE_CONFIG_DIR", "/c");
  env.set("CODEX_HOME", "   ");
  env.set("KIRO_HOME", std::nullopt);
  EXPECT_EQ(agent_config_homes(nullptr),
            (AgentConfigHomes{std::filesystem::path("/c"), std::nullopt, std::nullopt}));

  const auto rec = isolation_with(std::nullopt);
  EXPECT_EQ(agent_config_homes(&rec),
            (AgentConfigHomes{std::filesystem::path("/u/.claude"), std::filesystem::path("/u/.codex"),
                              std::filesystem::path("/u/.kiro")}));
}

// The record is written once per process: the test runs in a child process
// of its own, so that the program's other cases may come before it.
TEST(AgentHomeIsolation, CaptureThenSetOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          testing::TempHome home;
          ScopedEnv env;
          env.set("CODEX_HOME", "/mine/codex");
          env.set("CLAUDE_CONFIG_DIR", std::nullopt);
          env.set("KIRO_HOME", std::nullopt);
          env.set("OPENCODE_DB", "/mine/opencode.db");

          auto rec = agent_home_isolation_capture();
          EXPECT_EQ(rec.env[0], (std::pair<std::string, std::optional<std::string>>{"CODEX_HOME", "/mine/codex"}));
          EXPECT_EQ(rec.env[5].first, "OPENCODE_DB");
          EXPECT_EQ(rec.env[5].second, "/mine/opencode.db");
          EXPECT_EQ(rec.codex_home, std::filesystem::path("/mine/codex"));
          EXPECT_EQ(rec.claude_config_dir, home.user() / ".claude");
          EXPECT_EQ(rec.kiro_home, home.user() / ".kiro");

          // The process-wide record: unset until stored, then fixed.
          EXPECT_EQ(agent_home_isolation(), nullptr);
          EXPECT_TRUE(agent_home_isolation_set(rec));
          env.set("CODEX_HOME", "/service/agents/codex");
          EXPECT_EQ(env_var_effective("CODEX_HOME"), "/mine/codex");
          EXPECT_EQ(agent_config_homes().kiro, home.user() / ".kiro");

          auto other = rec;
          other.codex_home = "/elsewhere";
          EXPECT_FALSE(agent_home_isolation_set(other));
          EXPECT_EQ(agent_home_isolation()->codex_home, std::filesystem::path("/mine/codex"));
        }
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirvane::core
