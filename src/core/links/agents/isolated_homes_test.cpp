#include "core/links/agents/isolated_homes.h"

#include "base/files.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/home_isolated.h"
#include "core/links/zorbel_bridge/daemon_slot.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

std::optional<std::string> planned(const AgentHomePlan& plan, std::string_view name) {
  for (const auto& [k, v] : plan.set_env) {
    if (k == name) return v;
  }
  return std::nullopt;
}

class HomePlanTest : public ::testing::Test {
 protected:
  TempHome home;
  ScopedEnv env;
  void SetUp() override {
    for (const char* v : {"CODEX_HOME", "CLAUDE_CONFIG_DIR", "CLAUDE_SECURESTORAGE_CONFIG_DIR",
                          "KIRO_HOME", "OPENAI_API_KEY", "CODEX_API_KEY"}) {
      env.set(v, std::nullopt);
    }
  }
  fs::path codex() const { return home.user() / ".codex"; }
};

TEST_F(HomePlanTest, PointsTheVariablesAtThePrivateHomes) {
  env.set("CODEX_HOME", "/d/codex");
  env.set("CLAUDE_CONFIG_DIR", "/d/claude");
  auto plan = plan_agent_homes("/svc/agents");
  EXPECT_EQ(plan.record.env[0].second, "/d/codex");
  EXPECT_EQ(plan.record.codex_home, "/d/codex");
  EXPECT_EQ(plan.record.claude_config_dir, "/d/claude");
  EXPECT_EQ(plan.record.kiro_home, home.user() / ".kiro");
  EXPECT_TRUE(plan.record.codex_isolated);
  EXPECT_EQ(planned(plan, "CODEX_HOME"), "/svc/agents/codex");
  EXPECT_EQ(planned(plan, "CLAUDE_CONFIG_DIR"), "/svc/agents/claude");
  // The secure storage keeps naming the user's own Claude Code folder.
  EXPECT_EQ(planned(plan, "CLAUDE_SECURESTORAGE_CONFIG_DIR"), "/d/claude");
  EXPECT_EQ(planned(plan, "PI_CODING_AGENT_SESSION_DIR"), "/svc/agents/pi/sessions");
  EXPECT_EQ(planned(plan, "OPENCODE_DB"), "/svc/agents/opencode/opencode.db");
  env.set("CLAUDE_CONFIG_DIR", std::nullopt);
  EXPECT_EQ(planned(plan_agent_homes("/svc/agents"), "CLAUDE_SECURESTORAGE_CONFIG_DIR"), "");
}

TEST_F(HomePlanTest, KeyringOnlyCodexKeepsTheUsersHome) {
  struct Case {
    const char* name;
    std::string config;
    bool auth_file;
    std::optional<std::string> openai, codex_key;
    bool isolated;
  } cases[] = {
      {"keyring", "cli_auth_credentials_store = \"keyring\" # comment\n", false, {}, {}, false},
      {"auto", "cli_auth_credentials_store='auto'\n", false, {}, {}, false},
      {"after a table", "[x]\ncli_auth_credentials_store = \"keyring\"\n", false, {}, {}, true},
      {"file store", "cli_auth_credentials_store = \"file\"\n", false, {}, {}, true},
      {"auth.json present", "cli_auth_credentials_store = \"keyring\"\n", true, {}, {}, true},
      {"api key", "cli_auth_credentials_store = \"keyring\"\n", false, "sk-1", {}, true},
      {"blank key, second ignored", "cli_auth_credentials_store = \"keyring\"\n", false, "  ", "sk", false},
      {"second key alone", "cli_auth_credentials_store = \"keyring\"\n", false, {}, "sk", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(codex());
    fs::create_directories(codex());
    ASSERT_TRUE(base::write_file_atomic(codex() / "config.toml", c.config).ok());
    if (c.auth_file) {
      ASSERT_TRUE(base::write_file_atomic(codex() / "auth.json", "{}").ok());
    }
    ScopedEnv keys;
    keys.set("OPENAI_API_KEY", c.openai);
    keys.set("CODEX_API_KEY", c.codex_key);
    auto plan = plan_agent_homes("/svc/agents");
    EXPECT_EQ(plan.record.codex_isolated, c.isolated);
    EXPECT_EQ(planned(plan, "CODEX_HOME").has_value(), c.isolated);
  }
}

TEST(IsolatedSessionArgs, OmpAndAntigravityUnlessTheyChooseAFolder) {
  TempHome home;
  ScopedEnv env;
  env.set("ZORBEL_HOME", (home.root() / "daemon").string());
  auto omp = isolated_session_args("omp", {});
  ASSERT_EQ(omp.size(), 2u);
  EXPECT_EQ(omp[0], "--session-dir");
  EXPECT_TRUE(fs::is_directory(home.root() / "daemon/agents/omp/sessions"));
  EXPECT_TRUE(isolated_session_args("omp", {"--session-dir=/x"}).empty());
  EXPECT_TRUE(isolated_session_args("omp-profile-a", {"--session-dir", "/x"}).empty());
  EXPECT_TRUE(isolated_session_args("antigravity", {"--app_data_dir"}).empty());
  EXPECT_TRUE(isolated_session_args("antigravity", {"--app-data-dir=/y"}).empty());
  EXPECT_TRUE(isolated_session_args("claude", {}).empty());
  // A copy is isolated like its base.
  ASSERT_TRUE(set_agent_copy("agt_1", std::string("omp")).ok());
  EXPECT_EQ(isolated_session_args("agt_1", {}).size(), 2u);
  forget_agent_copies();
}

// The start changes the process for good (environment, write-once record):
// it runs in a child process of its own.
TEST(StartAgentService, PreparesHomesAndAFailedStartClearsHostsAgents) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempHome home;
        ScopedEnv env;
        env.set("ZORBEL_HOME", (home.root() / "daemon").string());
        env.set("CODEX_HOME", std::nullopt);
        env.set("CLAUDE_CONFIG_DIR", (home.root() / "my-claude").string());
        bool saw_hosts = false;
        auto failed = start_agent_service([&] {
          saw_hosts = hosts_agents();
          return base::Status(base::Error("port in use"));
        });
        const fs::path agents = home.root() / "daemon/agents";
        const bool ok =
            !failed.ok() && failed.error().full() == "start Mirvane's agent service: port in use" &&
            saw_hosts && !hosts_agents() && agent_home_isolation() != nullptr &&
            agent_home_isolation()->claude_config_dir == home.root() / "my-claude" &&
            platform::get_env("CLAUDE_CONFIG_DIR") == (agents / "claude").string() &&
            platform::get_env("CODEX_HOME") == (agents / "codex").string() &&
            fs::is_directory(agents / "omp/sessions") && fs::is_directory(agents / "opencode") &&
            agent_home_isolated("claude") && agent_home_isolated("codex-profile-x") &&
            !agent_home_isolated("gemini");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirvane::core
