/*
 * Checks the catalogue helpers, the base names and the configuration snapshot against real files
 * in a temporary home. The fixture points ZORBEL_HOME there, and each test writes the config.json
 * and agent-copies.json it needs before calling the helpers. The copies are cached per process, so
 * a test that rewrites agent-copies.json calls forget_agent_copies to have the new file read.
 */
#include "core/links/agents/catalog_helpers.h"

#include "base/files.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/config_snapshot.h"
#include "core/model/db/settings_keys.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A daemon home (ZORBEL_HOME) and app home for one test.
class CatalogHelpersTest : public ::testing::Test {
 protected:
  CatalogHelpersTest() : old_(platform::get_env("ZORBEL_HOME")) {
    platform::set_env("ZORBEL_HOME", (home_.root() / "zorbel").string());
    std::filesystem::create_directories(home_.root() / "zorbel");
    std::filesystem::create_directories(home_.home());
  }
  // Runs before home_ is destroyed, so the variable stops naming the temporary directory first. A
  // variable that was not set is unset again rather than left empty.
  ~CatalogHelpersTest() override {
    if (old_) {
      platform::set_env("ZORBEL_HOME", *old_);
    } else {
      platform::unset_env("ZORBEL_HOME");
    }
  }
  // A failed ASSERT here returns from this helper only; the calling test is marked failed but
  // carries on.
  void config(const std::string& json) {
    ASSERT_TRUE(base::write_file_atomic(home_.root() / "zorbel" / "config.json", json).ok());
  }

  testing::TempHome home_;
  std::optional<std::string> old_;
};

TEST_F(CatalogHelpersTest, BuiltInSetAndLookup) {
  const auto& set = builtin_agent_map();
  // Pins the number of built-in agents: adding or removing one means changing this count.
  EXPECT_EQ(set.size(), 14u);
  EXPECT_TRUE(set.count("claude"));
  EXPECT_TRUE(set.count("pi"));
  EXPECT_FALSE(set.count("Claude"));
  EXPECT_FALSE(set.count("agt_0190"));
  EXPECT_FALSE(set.count("codex-profile-work"));
  // The same object comes back on each call, not an equal copy.
  EXPECT_EQ(&set, &builtin_agent_map());

  // Neither entry may show in agent_def_lookup, which builds its catalogue from the default
  // configuration: "mine" stays unknown and "claude" keeps its own command.
  config(R"({"custom_agents": [{"id": "mine", "command": "m"}, {"id": "claude", "command": "x"}]})");
  EXPECT_FALSE(agent_def_lookup("mine"));
  ASSERT_TRUE(agent_def_lookup("claude"));
  EXPECT_EQ(agent_def_lookup("claude")->commands, std::vector<std::string>{"claude"});
}

TEST_F(CatalogHelpersTest, ConfiguredCommand) {
  EXPECT_EQ(agent_configured_command("claude"), std::nullopt);  // no config.json
  config(R"({"custom_agents": [
      {"id": "claude", "command": "claude"},
      {"id": "codex", "command": "/opt/codex/bin/codex"},
      {"id": "gemini", "command": ""},
      {"id": "mine", "command": "claude"}]})");
  // The empty gemini command must come back as an empty text, distinct from none: it is not among
  // the built-in's commands, so it counts as configured. "kiro" has no entry at all.
  struct Case {
    const char* id;
    std::optional<std::string> want;
  } cases[] = {
      {"claude", std::nullopt},  // the built-in's own command is no custom command
      {"codex", "/opt/codex/bin/codex"},
      {"gemini", ""},
      {"mine", "claude"},
      {"kiro", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_configured_command(c.id), c.want) << c.id;

  // codex had a command a moment ago; once the file no longer parses, nothing of the earlier load
  // may remain.
  config("{not json");
  EXPECT_EQ(agent_configured_command("codex"), std::nullopt);
  EXPECT_EQ(agent_env_keys("codex"), Pairs{});
}

TEST_F(CatalogHelpersTest, EnvKeysWithoutDefaultsSorted) {
  EXPECT_EQ(agent_env_keys("gemini"), Pairs{});
  ASSERT_TRUE(base::write_file_atomic(home_.home() / "agent-copies.json", R"({"agt_1": "gemini"})").ok());
  config(R"({"custom_agents": [
      {"id": "gemini", "command": "gemini", "env": {"GEMINI_CLI_TRUST_WORKSPACE": "true", "B": "1", "A": "2"}},
      {"id": "agt_1", "command": "gemini", "env": {"GEMINI_CLI_TRUST_WORKSPACE": "true", "Z": "z"}},
      {"id": "gemini-profile-work", "command": "gemini", "env": {"GEMINI_CLI_TRUST_WORKSPACE": "false"}},
      {"id": "mine", "command": "m", "env": {"GEMINI_CLI_TRUST_WORKSPACE": "true"}}]})");
  // The trust pair equals gemini's default and is dropped; B and A come back sorted.
  EXPECT_EQ(agent_env_keys("gemini"), (Pairs{{"A", "2"}, {"B", "1"}}));
  EXPECT_EQ(agent_env_keys("agt_1"), (Pairs{{"Z", "z"}}));  // a copy drops its base's defaults
  // The base is gemini here too, but "false" differs from the default "true", so the pair stays.
  EXPECT_EQ(agent_env_keys("gemini-profile-work"), (Pairs{{"GEMINI_CLI_TRUST_WORKSPACE", "false"}}));
  // "mine" has no built-in definition, hence no defaults to drop: the very pair removed for gemini
  // is kept.
  EXPECT_EQ(agent_env_keys("mine"), (Pairs{{"GEMINI_CLI_TRUST_WORKSPACE", "true"}}));
}

TEST_F(CatalogHelpersTest, EveryBuiltInIsEditable) {
  for (const auto& id : builtin_agent_map()) EXPECT_TRUE(agent_catalog_keeps_entry(id)) << id;
  // Unlike the built-ins, which go through the trial catalogue, this id has no definition and is
  // accepted at once.
  EXPECT_TRUE(agent_catalog_keeps_entry("mine"));
}

TEST_F(CatalogHelpersTest, BaseNames) {
  // Copy ids are cached per process: read the file written here.
  forget_agent_copies();
  ASSERT_TRUE(base::write_file_atomic(home_.home() / "agent-copies.json", R"({"agt_9": "codex"})").ok());
  // Only one step is taken: "agt_9-profile-p" loses its suffix and stops at "agt_9", without being
  // looked up as a copy of codex. An id that starts with the suffix marker leaves an empty name,
  // and an unknown copy id stands for itself.
  struct Case {
    const char* id;
    const char* want;
  } cases[] = {
      {"codex", "codex"},
      {"codex-profile-work", "codex"},
      {"-profile-x", ""},
      {"agt_9", "codex"},
      {"agt_unknown", "agt_unknown"},
      {"agt_9-profile-p", "agt_9"},
      {"agt", "agt"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_base_name(c.id), c.want) << c.id;

  // Valid JSON of the wrong shape: an array holds no copies, so "agt_9" falls back to its own id.
  // Without the forget call the cached "codex" would still answer.
  ASSERT_TRUE(base::write_file_atomic(home_.home() / "agent-copies.json", "[1]").ok());
  forget_agent_copies();
  EXPECT_EQ(agent_base_name("agt_9"), "agt_9");
  // Keeps this test's copies from reaching later tests in the same process.
  forget_agent_copies();
}

TEST_F(CatalogHelpersTest, ConfigSnapshot) {
  ASSERT_TRUE(base::write_file_atomic(home_.home() / "agent-copies.json", R"({"agt_2": "codex"})").ok());
  forget_agent_copies();
  config(R"({"custom_agents": [
      {"id": "agt_2", "name": "Codex work", "command": "/opt/codex", "protocol": "codex", "env": {"B": "1", "A": "2"}}]})");
  // The snapshot joins three stores, so all are filled first: the copies file gives the base,
  // config.json the command and environment, the database the arguments.
  ASSERT_TRUE(db_write_agent_args_for("agt_2", {"--profile", "work"}).ok());

  auto copy = agent_config_snapshot("agt_2");
  // Compared as text to pin the key order and the form of env, an array of pairs sorted by name
  // although the file has B first.
  EXPECT_EQ(*base::codec::to_json(copy),
            R"({"command":"/opt/codex","custom_command":true,"env":[["A","2"],["B","1"]],)"
            R"("args":["--profile","work"],"editable":true,"base":"codex","builtin":false})");
  // With no entry and no arguments stored, all seven keys are still written, the command as null
  // and the lists as empty arrays.
  EXPECT_EQ(*base::codec::to_json(agent_config_snapshot("claude")),
            R"({"command":null,"custom_command":false,"env":[],"args":[],"editable":true,"base":"claude","builtin":true})");
}

}  // namespace
}  // namespace mirvane::core
