#include "zorbel/agents/codex_home.h"

#include "base/files.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zorbel {
namespace {

TEST(CodexHome, HomeFromCodexHomeElseTheUserHome) {
  mirvane::testing::TempHome home;
  auto saved = mirvane::platform::get_env("CODEX_HOME");
  mirvane::platform::set_env("CODEX_HOME", "");
  EXPECT_EQ(codex_home_dir(), std::filesystem::path(*mirvane::platform::get_env("HOME")) / ".codex");
  mirvane::platform::set_env("CODEX_HOME", "/somewhere/codex-home");
  EXPECT_EQ(codex_home_dir(), std::filesystem::path("/somewhere/codex-home"));
  mirvane::platform::unset_env("CODEX_HOME");
  auto saved_home = mirvane::platform::get_env("HOME");
  mirvane::platform::unset_env("HOME");
  EXPECT_EQ(codex_home_dir(), std::filesystem::path(".codex"));
  if (saved_home) mirvane::platform::set_env("HOME", *saved_home);
  if (saved) mirvane::platform::set_env("CODEX_HOME", *saved);
}

TEST(CodexHome, AuthCopyIsAtomicPrivateAndFollowsTheUser) {
  mirvane::testing::TempHome home;
  auto own = home.user() / ".codex";
  std::filesystem::create_directories(own);
  ::setenv("CODEX_HOME", own.c_str(), 1);
  ASSERT_TRUE(mirvane::base::write_file_atomic(own / "auth.json", R"({"token":"t1"})").ok());
  auto sep = home.root() / "zorbel/agents/codex";
  // A link planted at the target is replaced, never written through.
  std::filesystem::create_directories(sep);
  auto elsewhere = home.root() / "elsewhere.json";
  ASSERT_TRUE(mirvane::base::write_file_atomic(elsewhere, "keep").ok());
  std::filesystem::create_symlink(elsewhere, sep / "auth.json");

  auto env = codex_isolation_env(sep);
  EXPECT_EQ(env, (std::vector<std::pair<std::string, std::string>>{{"CODEX_HOME", sep.string()}}));
  EXPECT_FALSE(std::filesystem::is_symlink(sep / "auth.json"));
  EXPECT_EQ(*mirvane::base::read_file(sep / "auth.json"), R"({"token":"t1"})");
  EXPECT_EQ(*mirvane::base::read_file(elsewhere), "keep");
  struct stat st {};
  ASSERT_EQ(::stat((sep / "auth.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Logged out: the separate copy goes too.
  std::filesystem::remove(own / "auth.json");
  codex_isolation_env(sep);
  EXPECT_FALSE(std::filesystem::exists(sep / "auth.json"));

  // A link to the user's own file is left alone.
  ASSERT_TRUE(mirvane::base::write_file_atomic(own / "auth.json", "x").ok());
  std::filesystem::create_symlink(own / "auth.json", sep / "auth.json");
  codex_isolation_env(sep);
  EXPECT_TRUE(std::filesystem::is_symlink(sep / "auth.json"));
  ::unsetenv("CODEX_HOME");
}

}  // namespace
}  // namespace zorbel
