// Private folders at names known beforehand, in a folder others could
// write: made, or kept only when they already are this user's alone.
#include "platform/private_temp_dir.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace mirvane::platform {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(PrivateDirNamed, MadeOrKeptOnlyWhenPrivate) {
  testing::TempDir dir;
  const fs::path fresh = dir.path() / "fresh";
  ASSERT_TRUE(make_private_dir_named(fresh).ok());
  EXPECT_EQ(mode_of(fresh), 0700u);
  // Kept, with what is in it, on a later call.
  fs::create_directory(fresh / "inside");
  EXPECT_TRUE(make_private_dir_named(fresh).ok());
  EXPECT_TRUE(fs::exists(fresh / "inside"));

  // Anything else at the name is refused and left as it was.
  const fs::path open = dir.path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const fs::path link = dir.path() / "link";
  fs::create_directory_symlink(fresh, link);
  const fs::path file = dir.path() / "file";
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_TRUE(made);
  std::fclose(made);
  for (const auto& p : {open, link, file}) {
    SCOPED_TRACE(p.filename().string());
    EXPECT_FALSE(make_private_dir_named(p).ok());
  }
  EXPECT_EQ(mode_of(open), 0750u);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_regular_file(file));
}

}  // namespace
}  // namespace mirvane::platform
