#include "zorbel/agents/isolation.h"

#include "base/files.h"
#include "temp_home.h"
#include "zorbel/agents/launch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace zorbel {
namespace {

namespace fs = std::filesystem;

struct Homes : ::testing::Test {
  mirvane::testing::TempHome home;
  fs::path zorbel = home.root() / "zorbel";
  fs::path codex = home.root() / "codex";
  void SetUp() override {
    ::setenv("ZORBEL_HOME", zorbel.c_str(), 1);
    ::setenv("CODEX_HOME", codex.c_str(), 1);
    fs::create_directories(codex);
  }
  void TearDown() override {
    ::unsetenv("ZORBEL_HOME");
    ::unsetenv("CODEX_HOME");
  }
};

TEST_F(Homes, KindsHomesAndVariables) {
  auto setup = [](const char* id, ProtocolKind k) { return agent_setup_new(id, k); };
  EXPECT_EQ(agent_isolation_kind(setup("claude", ProtocolKind::claude)), 0);
  EXPECT_EQ(agent_isolation_kind(setup("kiro", ProtocolKind::acp)), 1);
  EXPECT_EQ(agent_isolation_kind(setup("pi", ProtocolKind::pi)), 1);
  EXPECT_EQ(agent_isolation_kind(setup("Kiro", ProtocolKind::acp)), 2);
  EXPECT_EQ(agent_isolation_home(setup("kiro", ProtocolKind::acp)), zorbel / "agents/kiro");
  EXPECT_EQ(agent_isolation_home(setup("claude", ProtocolKind::claude)), zorbel / "agents/claude");
  EXPECT_FALSE(agent_isolation_home(setup("gemini", ProtocolKind::acp)));
  // Codex only with a login file kept in the file store of the openai provider.
  EXPECT_FALSE(agent_isolation_home(setup("codex", ProtocolKind::codex)));
  ASSERT_TRUE(mirvane::base::write_file_atomic(codex / "auth.json", "{\"k\":1}").ok());
  EXPECT_EQ(agent_isolation_home(setup("codex", ProtocolKind::codex)), zorbel / "agents/codex");
  ASSERT_TRUE(mirvane::base::write_file_atomic(codex / "config.toml", "model_provider = \"other\" # x\n").ok());
  EXPECT_FALSE(agent_isolation_home(setup("codex", ProtocolKind::codex)));

  auto opencode = setup("opencode", ProtocolKind::acp);
  auto env = agent_isolation_env(opencode, zorbel / "agents/opencode");
  ASSERT_EQ(env.size(), 1u);
  EXPECT_EQ(env[0].second, (zorbel / "agents/opencode/opencode.db").string());
  EXPECT_TRUE(fs::is_directory(zorbel / "agents/opencode"));
  EXPECT_EQ(agent_isolation_args(setup("omp", ProtocolKind::acp), "/h"),
            (std::vector<std::string>{"--session-dir", "/h/sessions"}));

  // The isolation variables win over the definition's own.
  auto kiro = setup("kiro", ProtocolKind::acp);
  kiro.env = {{"KIRO_HOME", "/elsewhere"}};
  kiro.isolation_home = zorbel / "agents/kiro";
  auto cmd = agent_launch_env("/bin/kiro", kiro);
  EXPECT_EQ(cmd.env["KIRO_HOME"], (zorbel / "agents/kiro").string());
}

TEST_F(Homes, CodexLoginCopyIsPrivateAndAtomic) {
  ASSERT_TRUE(mirvane::base::write_file_atomic(codex / "auth.json", "{\"token\":\"secret\"}", 0644).ok());
  auto c = agent_setup_new("codex", ProtocolKind::codex);
  fs::path h = zorbel / "agents/codex";
  fs::create_directories(h);
  // A link planted at the target is replaced, not written through.
  fs::path victim = home.root() / "victim";
  ASSERT_TRUE(mirvane::base::write_file_atomic(victim, "untouched").ok());
  fs::create_symlink(victim, h / "auth.json");
  auto env = agent_isolation_env(c, h);
  ASSERT_EQ(env.size(), 1u);
  EXPECT_EQ(env[0], (std::pair<std::string, std::string>("CODEX_HOME", h.string())));
  EXPECT_EQ(*mirvane::base::read_file(victim), "untouched");
  EXPECT_FALSE(fs::is_symlink(h / "auth.json"));
  EXPECT_EQ(*mirvane::base::read_file(h / "auth.json"), "{\"token\":\"secret\"}");
  struct stat st {};
  ASSERT_EQ(::stat((h / "auth.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Concurrent launches never see the file missing.
  std::atomic<bool> stop{false}, missing{false};
  std::thread reader([&] {
    while (!stop) missing = missing || !fs::exists(h / "auth.json");
  });
  for (int i = 0; i < 50; ++i) (void)agent_isolation_env(c, h);
  stop = true;
  reader.join();
  EXPECT_FALSE(missing);
}

TEST(TomlTopLevel, Table) {
  EXPECT_EQ(toml_top_level_string("a = 'x'\n[t]\nb = 1", "a"), "x");
  EXPECT_FALSE(toml_top_level_string("[t]\na = 1", "a"));
  EXPECT_EQ(toml_top_level_string("  a=\"v\" # c\r\n", "a"), "v");
  EXPECT_FALSE(toml_top_level_string("", "a"));
}

}  // namespace
}  // namespace zorbel
