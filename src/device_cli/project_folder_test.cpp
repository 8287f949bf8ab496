/*
 * Checks folder resolution inside a temporary home, with the process's current folder moved to
 * `work` for each test and put back afterwards.
 */
#include "device_cli/project_folder.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

class ProjectFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.user() / "src");
    // A folder really named "~", so a lone tilde has something to resolve to.
    fs::create_directories(home_.root() / "work" / "~");
    std::ofstream(home_.root() / "work" / "file.txt") << "x";
    old_ = fs::current_path();
    fs::current_path(home_.root() / "work");
  }
  // Runs before `home_` is destroyed, so the process has left the temporary tree by then.
  void TearDown() override { fs::current_path(old_); }
  testing::TempHome home_;
  fs::path old_;
};

TEST_F(ProjectFolder, TildeSlashIsTheHomeAndEverythingElseTheCurrentFolder) {
  // Canonical as well, since the temporary root may itself lie behind a symbolic link.
  const fs::path work = fs::canonical(home_.root() / "work");
  EXPECT_EQ(*resolve_project_folder("~/src"), fs::canonical(home_.user() / "src"));
  // A lone tilde is an ordinary name.
  EXPECT_EQ(*resolve_project_folder("~"), work / "~");
  EXPECT_EQ(*resolve_project_folder("."), work);
  EXPECT_EQ(*resolve_project_folder(work.string()), work);

  auto file = resolve_project_folder("file.txt");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().full(), (work / "file.txt").string() + " is not a folder");
  // The path before canonicalisation, and no system reason.
  auto missing = resolve_project_folder("nope/..");
  ASSERT_FALSE(missing.ok());
  // "nope/.." would reduce to the current folder as text, yet it fails because "nope" does not
  // exist.
  EXPECT_EQ(missing.error().full(), "no folder " + (fs::current_path() / "nope/..").string());
  auto missing_home = resolve_project_folder("~/gone");
  ASSERT_FALSE(missing_home.ok());
  EXPECT_EQ(missing_home.error().full(), "no folder " + (home_.user() / "gone").string());
}

}  // namespace
}  // namespace mirvane::core
