/*
 * Runs run_file_write against a real folder tree: ZORBEL_HOME points into a temporary home, and
 * contents, modes and the entry count are read back from disk.
 */
#include "zorbel/agents/run_file.h"

#include "base/files.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;

TEST(RunFile, WritesPrivatelyAndReplaces) {
  mirvane::testing::TempHome home;
  fs::path zorbel = home.root() / "fresh/zorbel";
  mirvane::platform::set_env("ZORBEL_HOME", zorbel.string());
  auto first = run_file_write("claude-1.md", "first");
  ASSERT_TRUE(first.ok()) << first.error().full();
  EXPECT_EQ(*first, zorbel / "run/claude-1.md");
  auto second = run_file_write("claude-1.md", "second");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*mirvane::base::read_file(*first), "second");
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((zorbel / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // One entry after two writes: the second took the first one's place, and no temporary file of
  // the atomic write is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(zorbel / "run"), fs::directory_iterator()), 1);

  for (const char* bad : {"", ".", "..", "../escape.md", "a/b.md"}) {
    EXPECT_FALSE(run_file_write(bad, "x").ok()) << bad;
  }
  EXPECT_FALSE(fs::exists(zorbel / "escape.md"));

  // A home that cannot be made reports the failure.
  ASSERT_TRUE(mirvane::base::write_file_atomic(home.root() / "file", "").ok());
  // The home is now a regular file, so no "run" folder can be made below it, whatever rights the
  // test runs with.
  mirvane::platform::set_env("ZORBEL_HOME", (home.root() / "file").string());
  EXPECT_FALSE(run_file_write("x.md", "x").ok());
  mirvane::platform::unset_env("ZORBEL_HOME");
}

}  // namespace
}  // namespace zorbel
