#include "zorbel/agents/isolation.h"

#include "base/files.h"
#include "temp_home.h"
#include "zorbel/agents/launch.h"
#include "zorbel/agents/codex_home.h"
#include "login_shell_fixture.h"
#include "platform/process.h"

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

TEST(CanonicalizeExistingPrefix, Table) {
  mirvane::testing::TempDir dir;
  fs::path real = fs::canonical(dir.path());
  fs::create_directories(real / "a/b");
  fs::create_directory_symlink(real / "a", real / "link");
  struct Case {
    fs::path in, out;
  };
  for (const Case& c : {Case{real / "a/b", real / "a/b"},
                        Case{real / "link/b/new/deeper", real / "a/b/new/deeper"},
                        Case{real / "a/../a/x", real / "a/x"},
                        Case{"no-such-relative/x", "no-such-relative/x"},
                        Case{"/", "/"}}) {
    EXPECT_EQ(canonicalize_existing_prefix(c.in), c.out) << c.in;
  }
}

TEST_F(Homes, AntigravityAndProbeFolder) {
  auto agy = agent_setup_new("antigravity", ProtocolKind::acp);
  fs::path h = zorbel / "agents/antigravity";
  // The user's .gemini need not exist; the home is made.
  fs::path rel = fs::path("..") / ".." / "zorbel/agents/antigravity";
  EXPECT_EQ(agent_isolation_args(agy, h), (std::vector<std::string>{"--app-data-dir", rel.string()}));
  EXPECT_TRUE(fs::is_directory(h));
  EXPECT_TRUE(agent_isolation_env(agy, h).empty());
  // A home inside .gemini itself.
  fs::path inside = home.user() / ".gemini";
  EXPECT_EQ(agent_isolation_args(agy, inside), (std::vector<std::string>{"--app-data-dir", "."}));
  {
    // Without a home folder ".gemini" is relative and shares nothing.
    auto old = mirvane::platform::get_env("HOME");
    mirvane::platform::unset_env("HOME");
    EXPECT_TRUE(agent_isolation_args(agy, h).empty());
    mirvane::platform::set_env("HOME", *old);
  }
  EXPECT_EQ(antigravity_probe_dir(agy), zorbel / "agents/antigravity-probe");
  EXPECT_FALSE(fs::exists(zorbel / "agents/antigravity-probe"));
  EXPECT_FALSE(antigravity_probe_dir(agent_setup_new("antigravity", ProtocolKind::pi)));
  EXPECT_FALSE(antigravity_probe_dir(agent_setup_new("kiro", ProtocolKind::acp)));
  for (auto [id, kind] : {std::pair{"gemini", ProtocolKind::acp}, std::pair{"pi", ProtocolKind::acp}}) {
    auto s = agent_setup_new(id, kind);
    EXPECT_EQ(agent_isolation_kind(s), 2) << id;
    EXPECT_TRUE(agent_isolation_env(s, "/h").empty()) << id;
    EXPECT_TRUE(agent_isolation_args(s, "/h").empty()) << id;
  }
}

TEST_F(Homes, LoginShellValuesCount) {
  ::unsetenv("CODEX_HOME");
  testing::FakeLoginShell shell("export CLAUDE_CONFIG_DIR=/login/claude\nexport CODEX_HOME=/login/codex");
  ::setenv("CODEX_HOME", "", 1);
  shell_env_refresh();
  auto claude = agent_setup_new("claude", ProtocolKind::claude);
  fs::path h = zorbel / "agents/claude";
  EXPECT_EQ(agent_isolation_env(claude, h),
            (std::vector<std::pair<std::string, std::string>>{
                {"CLAUDE_CONFIG_DIR", h.string()}, {"CLAUDE_SECURESTORAGE_CONFIG_DIR", "/login/claude"}}));
  ::setenv("CLAUDE_SECURESTORAGE_CONFIG_DIR", "/own/secure", 1);
  EXPECT_EQ(agent_isolation_env(claude, h)[1].second, "/own/secure");
  ::unsetenv("CLAUDE_SECURESTORAGE_CONFIG_DIR");
  // An empty value of ours does not hide the login shell's.
  EXPECT_EQ(codex_home_dir(), fs::path("/login/codex"));
}

TEST_F(Homes, ClaudeWithoutConfigFolders) {
  auto claude = agent_setup_new("claude", ProtocolKind::claude);
  EXPECT_EQ(agent_isolation_env(claude, "/h/c"),
            (std::vector<std::pair<std::string, std::string>>{
                {"CLAUDE_CONFIG_DIR", "/h/c"}, {"CLAUDE_SECURESTORAGE_CONFIG_DIR", ""}}));
}

TEST(TomlTopLevel, Table) {
  EXPECT_EQ(toml_top_level_string("a = 'x'\n[t]\nb = 1", "a"), "x");
  EXPECT_FALSE(toml_top_level_string("[t]\na = 1", "a"));
  EXPECT_EQ(toml_top_level_string("  a=\"v\" # c\r\n", "a"), "v");
  EXPECT_FALSE(toml_top_level_string("", "a"));
}

}  // namespace
}  // namespace zorbel
