/*
 * Syncs a real file and its folder, then checks that paths which cannot be opened give errors.
 */
#include "platform/file_sync.h"

#include "base/files.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::platform {
namespace {

TEST(FileSync, SyncsAFileAndItsFolderAndNamesWhatItCannotOpen) {
  mirvane::testing::TempDir dir;
  const auto file = dir.path() / "log";
  ASSERT_TRUE(base::write_file_atomic(file, "frames").ok());
  EXPECT_TRUE(sync_file_data(file).ok());
  EXPECT_TRUE(sync_parent_folder(file).ok());

  auto missing = sync_file_data(dir.path() / "gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message(), ::testing::HasSubstr("gone"));
  // The folder has to be missing too: only the parent is opened, so a missing file in an existing
  // folder would not fail.
  EXPECT_FALSE(sync_parent_folder(dir.path() / "no-such-folder" / "file").ok());
}

}  // namespace
}  // namespace mirvane::platform
