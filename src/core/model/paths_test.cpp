/*
 * Checks how the app home follows from three environment variables and how it is created on disk.
 * Each test changes the real process environment, so it holds a TempHome guard while it does. The
 * table runs each combination through all the path functions, so the derived paths are checked
 * against the same home.
 */
#include "core/model/paths.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace mirvane::core {
namespace {

// No value unsets the variable, while an empty string sets it to empty; the table needs both
// cases.
void set(const char* name, const std::optional<std::string>& v) {
  if (v) ::setenv(name, v->c_str(), 1); else ::unsetenv(name);
}

TEST(AppHome, Table) {
  testing::TempHome guard;  // restores MIRVANE_HOME and HOME afterwards
  // The guard does not cover USERPROFILE, so it is saved here and put back at the end. It is
  // copied because later changes to the environment may invalidate the pointer from getenv.
  std::optional<std::string> old_profile;
  if (const char* p = std::getenv("USERPROFILE")) old_profile = p;
  struct Case {
    std::optional<std::string> mirvane_home, home, profile;
    std::string app_home, user_home;
  };
  // Rows give MIRVANE_HOME, HOME and USERPROFILE, then the expected app home and user home. With
  // only "/p" as the profile, the results are "/p/.mirvane" and "/p".
  const Case cases[] = {
      {"/data/m", "/h", "/p", "/data/m", "/h"},
      {"/data/m/", std::nullopt, std::nullopt, "/data/m/", ""},
      // Empty counts as unset rather than "the current folder".
      {"", "/h", std::nullopt, "/h/.mirvane", "/h"},
      {std::nullopt, "/h", "/p", "/h/.mirvane", "/h"},
      {std::nullopt, std::nullopt, "/p", "/p/.mirvane", "/p"},
      {std::nullopt, std::nullopt, std::nullopt, ".mirvane", ""},
      // An empty or relative HOME names no home folder.
      {std::nullopt, "", "/p", "/p/.mirvane", "/p"},
      {std::nullopt, "rel/h", std::nullopt, ".mirvane", ""},
      {std::nullopt, "", std::nullopt, ".mirvane", ""},
  };
  for (const auto& c : cases) {
    set("MIRVANE_HOME", c.mirvane_home);
    set("HOME", c.home);
    set("USERPROFILE", c.profile);
    EXPECT_EQ(app_home_dir(), c.app_home);
    EXPECT_EQ(user_home_dir(), c.user_home);
    EXPECT_EQ(app_db_path(), std::filesystem::path(c.app_home) / "mirvane.db");
    EXPECT_EQ(app_skills_dir(), std::filesystem::path(c.app_home) / "skills");
    // Only an absolute app home is one to run with.
    auto checked = app_home_checked();
    // The expected outcome comes from the row itself: "/h/.mirvane" must pass and ".mirvane" must
    // give the error.
    EXPECT_EQ(checked.ok(), std::filesystem::path(c.app_home).is_absolute());
    if (checked.ok()) {
      EXPECT_EQ(*checked, c.app_home);
    } else {
      EXPECT_EQ(checked.error().full(), kNoHomeFolder);
    }
  }
  set("USERPROFILE", old_profile);
}

TEST(AppHome, FollowsTheEnvironmentOnEveryCall) {
  testing::TempHome guard;
  ::setenv("MIRVANE_HOME", "/one", 1);
  EXPECT_EQ(app_home_dir(), "/one");
  ::setenv("MIRVANE_HOME", "/two", 1);
  // A value remembered from the first call would still give "/one" here.
  EXPECT_EQ(app_home_dir(), "/two");
}

TEST(AppHome, DefaultEnabledAgents) {
  EXPECT_EQ(default_enabled_agents(), (std::vector<std::string>{"codex", "claude"}));
}

TEST(AppHome, EnsureCreatesEveryMissingLevelPrivate) {
  testing::TempHome guard;
  ::setenv("MIRVANE_HOME", (guard.root() / "a" / "b").c_str(), 1);
  ASSERT_TRUE(ensure_app_home().ok());
  namespace fs = std::filesystem;
  // The parent folder is checked too, since it is created on the way. The mask leaves the nine
  // read, write and execute bits, which must be exactly 0700.
  for (auto p : {guard.root() / "a", guard.root() / "a" / "b"})
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  // A second call on an existing home is fine.
  EXPECT_TRUE(ensure_app_home().ok());
}

}  // namespace
}  // namespace mirvane::core
