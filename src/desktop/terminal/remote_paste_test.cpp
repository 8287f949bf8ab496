// Pasted files that cannot go to the device: each is named in its own
// failure line, and no path is typed for it; the rest is not held up.
#include "desktop/terminal/remote_paste.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

TEST(RemotePaste, MissingAndOversizedFilesAreSaidAndLeftOut) {
  mirvane::testing::TempHome home;
  const std::filesystem::path big = home.root() / "big.bin";
  { std::ofstream(big, std::ios::binary) << "x"; }
  std::filesystem::resize_file(big, kPastedFileLimit + 1);
  const std::filesystem::path gone = home.root() / "gone.txt";
  const RemotePaste r = upload_pasted_files("peer:0123456789abcdef", {big, gone});
  EXPECT_TRUE(r.paths.empty());
  ASSERT_EQ(r.failures.size(), 2u);
  EXPECT_EQ(r.failures[0], "Could not copy big.bin to peer:0123456789abcdef: the file is larger than 32 MiB");
  EXPECT_EQ(r.failures[1].rfind("Could not copy gone.txt to peer:0123456789abcdef: ", 0), 0u) << r.failures[1];
}

}  // namespace
}  // namespace mirvane::desktop
