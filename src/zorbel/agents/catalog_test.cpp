#include "zorbel/agents/catalog.h"

#include "base/files.h"
#include "temp_home.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

std::vector<std::string> ids(const std::vector<AgentDef>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.id);
  return out;
}

TEST(AgentCatalog, BuiltInsInTheirFixedOrder) {
  auto list = agent_catalog(zorbel_config_default());
  EXPECT_EQ(ids(list), (std::vector<std::string>{"claude", "codex", "gemini", "antigravity", "kiro",
                                                 "opencode", "kimi", "zari", "droid", "openclaw",
                                                 "hermes", "omp", "cursor", "pi"}));
  EXPECT_EQ(list[2], (AgentDef{"gemini", "Gemini CLI", {"gemini"}, {"--acp"},
                               {{"GEMINI_CLI_TRUST_WORKSPACE", "true"}}, ProtocolKind::acp}));
  EXPECT_EQ(list[3].commands, std::vector<std::string>{"agy"});
  EXPECT_EQ(list[8].args, (std::vector<std::string>{"exec", "--output-format", "acp-daemon"}));
  EXPECT_EQ(list[12].protocol, ProtocolKind::cursor);
  EXPECT_EQ(list[13].protocol, ProtocolKind::pi);
}

TEST(AgentCatalog, CustomAgentsReplaceAndAppend) {
  auto config = codec::from_json<Config>(R"({"custom_agents": [
      {"id": "claude", "command": "/opt/claude", "protocol": "claude"},
      {"id": "mine", "name": "", "command": "m", "protocol": "Claude"},
      {"id": "x", "command": "x1"},
      {"id": "x", "command": "x2", "protocol": "pi", "env": {"K": "V"}}]})");
  ASSERT_TRUE(config.ok()) << config.error().message();
  auto list = agent_catalog(*config);
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list[0].id, "codex");  // the replaced built-in moved to the end
  EXPECT_EQ(list[13], (AgentDef{"claude", "claude", {"/opt/claude"}, {}, {}, ProtocolKind::claude}));
  EXPECT_EQ(list[14], (AgentDef{"mine", "", {"m"}, {}, {}, ProtocolKind::acp}));
  EXPECT_EQ(list[15], (AgentDef{"x", "x", {"x2"}, {}, {{"K", "V"}}, ProtocolKind::pi}));
}

TEST(AgentCatalog, FindByExactId) {
  auto config = codec::from_json<Config>(R"({"custom_agents": [
      {"id": "codex", "command": "/opt/my-codex", "protocol": "codex"}]})");
  ASSERT_TRUE(config.ok()) << config.error().message();
  EXPECT_EQ(agent_catalog_find(*config, "claude")->name, "Claude Code");
  EXPECT_EQ(agent_catalog_find(*config, "codex")->commands, std::vector<std::string>{"/opt/my-codex"});
  for (const char* missing : {"Claude", " claude", "claude ", "", "nobody"})
    EXPECT_FALSE(agent_catalog_find(*config, missing)) << missing;
}

TEST(AgentCatalog, ProtocolTexts) {
  for (auto p : {ProtocolKind::claude, ProtocolKind::codex, ProtocolKind::acp, ProtocolKind::cursor,
                 ProtocolKind::pi}) {
    EXPECT_EQ(protocol_from_text(protocol_config_text(p)), p);
  }
  EXPECT_EQ(protocol_from_text(""), ProtocolKind::acp);
  EXPECT_EQ(protocol_from_text("CODEX"), ProtocolKind::acp);
}

TEST(DaemonConfig, LoadsOrFails) {
  mirvane::testing::TempDir dir;
  const auto file = dir.path() / "config.json";
  auto missing = zorbel_load_config_file(file);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, zorbel_config_default());

  ASSERT_TRUE(mirvane::base::write_file_atomic(file, R"({"port": 1, "custom_agents": []})").ok());
  EXPECT_TRUE(zorbel_load_config_file(file).ok());

  ASSERT_TRUE(mirvane::base::write_file_atomic(file, R"({"custom_agents": null})").ok());
  auto bad = zorbel_load_config_file(file);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full(), "parse " + file.string() +
                                    ": invalid type: null, expected a sequence at line 1 column 22");
}

}  // namespace
}  // namespace zorbel
