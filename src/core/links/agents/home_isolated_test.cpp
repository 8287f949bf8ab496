#include "core/links/agents/home_isolated.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/agents/agent_copies.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::ScopedEnv;
using testing::TempHome;

class EligibilityTest : public ::testing::Test {
 protected:
  TempHome home;
  ScopedEnv env;
  void SetUp() override {
    env.set("ZORBEL_HOME", (home.root() / "daemon").string());
    forget_agent_copies();
  }
  void TearDown() override { forget_agent_copies(); }
  void config(std::string_view custom_agents) {
    std::filesystem::create_directories(home.root() / "daemon");
    ASSERT_TRUE(base::write_file_atomic(home.root() / "daemon/config.json",
                                        "{\"custom_agents\": " + std::string(custom_agents) + "}")
                    .ok());
  }
};

TEST_F(EligibilityTest, AgentsWithPrivateHomes) {
  config(R"([
    {"id": "mycodex", "command": "codex", "protocol": "codex", "env": {"CODEX_HOME": "/c"}},
    {"id": "blank", "command": "codex", "protocol": "codex", "env": {"CODEX_HOME": "   "}},
    {"id": "claudekiro", "command": "claude", "protocol": "claude", "env": {"KIRO_HOME": "/k"}},
    {"id": "agt_c", "command": "claude", "protocol": "acp"},
    {"id": "strange", "command": "x"}])");
  ASSERT_TRUE(set_agent_copy("agt_c", std::string("claude")).ok());
  struct Case {
    const char* id;
    bool isolated;
  } cases[] = {
      {"mycodex", false}, {"blank", true},   {"claudekiro", false}, {"agt_c", true},
      {"strange", false}, {"unknown", false}, {"kiro-profile-w", true}, {"codex", true},
      {"claude", true},   {"omp", true},      {"antigravity", true}, {"pi", true},
      {"opencode", true}, {"gemini", false},  {"cursor", false},    {"kimi", false},
      {"zari", false},    {"droid", false},   {"openclaw", false},  {"hermes", false},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_uses_isolated_home(c.id), c.isolated) << c.id;
}

TEST_F(EligibilityTest, CopiesResolveThroughTheCopiesFile) {
  EXPECT_EQ(agent_base_name("codex-profile-work"), "codex");
  EXPECT_EQ(agent_base_name("-profile-x"), "");
  EXPECT_EQ(agent_base_name("agt_none"), "agt_none");
  EXPECT_EQ(agent_base_name("agt"), "agt");
  ASSERT_TRUE(set_agent_copy("agt_a", std::string("claude")).ok());
  ASSERT_TRUE(set_agent_copy("agt_b", std::string("agt_a")).ok());
  EXPECT_EQ(agent_base_name("agt_b"), "claude");
  auto copies = load_agent_copies();
  ASSERT_TRUE(copies.ok());
  EXPECT_EQ(copies->at("agt_b"), "claude");
  // Removing an absent entry writes nothing.
  const auto file = home.home() / "agent-copies.json";
  const auto before = std::filesystem::last_write_time(file);
  ASSERT_TRUE(set_agent_copy("agt_zz", std::nullopt).ok());
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  ASSERT_TRUE(set_agent_copy("agt_a", std::nullopt).ok());
  EXPECT_EQ(agent_base_name("agt_a"), "agt_a");
  // Another process's change shows after the cache is dropped.
  ASSERT_TRUE(base::write_file_atomic(file, "{\"agt_x\": \"gemini\"}").ok());
  EXPECT_EQ(agent_base_name("agt_x"), "agt_x");
  forget_agent_copies();
  EXPECT_EQ(agent_base_name("agt_x"), "gemini");
  // A broken file counts as no copies, and set_agent_copy reports it.
  ASSERT_TRUE(base::write_file_atomic(file, "[1]").ok());
  forget_agent_copies();
  EXPECT_EQ(agent_base_name("agt_x"), "agt_x");
  EXPECT_FALSE(set_agent_copy("agt_y", std::string("codex")).ok());
  EXPECT_EQ(*base::read_file(file), "[1]");
}

TEST_F(EligibilityTest, SessionMigrationWithTheseRules) {
  config("[]");
  const auto sessions = home.root() / "daemon/sessions.json";
  const auto marker = home.root() / "daemon/agents/.isolated-v1";
  ASSERT_TRUE(base::write_file_atomic(sessions, R"([
    {"id": "1", "name": "mirvane:t1", "agent": "claude"},
    {"id": "2", "name": "mirvane:t2", "agent": "gemini"},
    {"id": "3", "name": "mine", "agent": "claude"},
    {"id": "4", "name": "mirvane:t4", "agent": "omp", "extra_args": ["--session-dir", "/s"]}])").ok());
  ASSERT_TRUE(zorbel::migrate_sessions_for_isolation(sessions, marker, agent_isolation_rules()).ok());
  auto kept = base::codec::parse(*base::read_file(sessions));
  ASSERT_TRUE(kept.ok());
  std::vector<std::string> ids;
  for (const auto& s : kept->as_array()) ids.push_back(s.find("id")->as_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "4"}));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(WriteJsonPrettyAtomic, CreatesTheFolderAndUsesAProcessTemporary) {
  TempHome home;
  const auto path = home.root() / "new/dir/agent-copies.json";
  base::codec::Value v = base::codec::Value::object();
  v.set("a", "b");
  ASSERT_TRUE(write_json_pretty_atomic(path, v).ok());
  EXPECT_EQ(*base::read_file(path), "{\n  \"a\": \"b\"\n}");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace mirvane::core
