// Install detection over the real Codex package laid out as a global npm
// install (a --prefix folder) and as a bun global install, in temporary
// folders: the package is copied in, its native companion linked.
#include "zorbel/agents/backends/agent_info_build.h"
#include "zorbel/agents/shell_env.h"

#include "platform/process.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::ScopedEnv;
using mirvane::testing::TempHome;
using mirvane::testing::test_agents_dir;

// <root>/node_modules/@openai/codex (a copy) with its platform package
// beside it, and <bin>/codex linking to its script as npm and bun do.
void lay_out_codex(const fs::path& modules, const fs::path& bin) {
  const fs::path source = test_agents_dir() / "node_modules" / "@openai";
  fs::create_directories(modules / "@openai");
  fs::copy(source / "codex", modules / "@openai" / "codex", fs::copy_options::recursive);
  fs::create_directory_symlink(fs::canonical(source / "codex-linux-x64"), modules / "@openai" / "codex-linux-x64");
  fs::create_directories(bin);
  fs::create_symlink(fs::relative(modules / "@openai" / "codex" / "bin" / "codex.js", bin), bin / "codex");
}

class InstallLayoutTest : public ::testing::Test {
 protected:
  TempHome home;
  void SetUp() override {
    ASSERT_TRUE(fs::exists(test_agents_dir() / "node_modules/@openai/codex"))
        << "scripts/install-deps installs the test agents";
  }
  void TearDown() override { set_extra_paths({}); }
};

TEST_F(InstallLayoutTest, NpmPrefixWithAHostileFolderName) {
  // A folder name that would run a command if it reached a shell unquoted.
  const fs::path prefix = home.root() / "it's $(touch pwned) `id` dir";
  lay_out_codex(prefix / "lib" / "node_modules", prefix / "bin");
  set_extra_paths({(prefix / "bin").string()});
  auto exe = find_executable("codex");
  ASSERT_TRUE(exe);
  EXPECT_EQ(*exe, prefix / "bin" / "codex");
  auto info = detect_agent_install("codex", exe);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, "npm");
  EXPECT_EQ(info->package, "@openai/codex");
  EXPECT_EQ(info->prefix, prefix.string());
  ASSERT_TRUE(info->update_command);
  ASSERT_TRUE(info->update_command->starts_with("npm install --global --prefix "));

  // The command line read by a real shell, with npm swapped for printf:
  // the folder arrives as one argument, and nothing in it ran.
  for (const auto& line : {*info->update_command, *info->uninstall_command}) {
    mirvane::platform::ProcessSetup sh;
    sh.argv = {"/bin/sh", "-c", "printf '%s\\n' " + line.substr(4)};
    sh.cwd = home.root();
    auto out = mirvane::platform::run_capture(sh, {}, std::chrono::seconds(60));
    ASSERT_TRUE(out.ok());
    EXPECT_NE(out->out.find("\n" + prefix.string() + "\n"), std::string::npos) << out->out;
  }
  EXPECT_FALSE(fs::exists(home.root() / "pwned"));

  // The real program answers its version through the link.
  auto version = mirvane::testing::run_async(agent_installed_version(*exe));
  ASSERT_TRUE(version);
  EXPECT_NE(version->find("0.169.0"), std::string::npos) << *version;
}

TEST_F(InstallLayoutTest, BunGlobalInstall) {
  const fs::path bun = home.user() / ".bun";
  lay_out_codex(bun / "install" / "global" / "node_modules", bun / "bin");
  set_extra_paths({(bun / "bin").string()});
  auto exe = find_executable("codex");
  ASSERT_TRUE(exe);
  auto info = detect_agent_install("codex", exe);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, "bun");
  EXPECT_FALSE(info->prefix);
  EXPECT_EQ(info->update_command, "bun install -g @openai/codex@latest");
  EXPECT_EQ(info->uninstall_command, "bun remove -g @openai/codex");
}

TEST_F(InstallLayoutTest, HomebrewCellar) {
  // Homebrew's layout: <prefix>/Cellar/<formula>/<version>/bin, linked from
  // <prefix>/bin.
  const fs::path brew = home.root() / "my brew";
  const fs::path cellar_bin = brew / "Cellar" / "codex" / "0.169.0" / "bin";
  lay_out_codex(brew / "Cellar" / "codex" / "0.169.0" / "libexec" / "lib" / "node_modules", cellar_bin);
  fs::create_directories(brew / "bin");
  fs::create_symlink(cellar_bin / "codex", brew / "bin" / "codex");
  auto info = detect_agent_install("codex", brew / "bin" / "codex");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, "brew");
  EXPECT_EQ(info->update_command, "'" + (brew / "bin" / "brew").string() + "' upgrade codex");
}

}  // namespace
}  // namespace zorbel
