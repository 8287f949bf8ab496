/*
 * Checks on real files in a temporary folder which changes give a file another stamp. Each case
 * starts from a new ten-byte file with a pinned time, takes a stamp, applies its change and
 * compares a second stamp with the first. Cases that write pin the time again, so that the clock
 * cannot decide the result and only the property under test can.
 */
#include "platform/file_stamp.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace mirvane::platform {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

void set_mtime(const fs::path& p, std::chrono::nanoseconds since_1970) {
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
                             std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970))));
}

TEST(FileStamp, EveryKindOfChangeGivesAnotherStamp) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool same;
  };
  const Case cases[] = {
      {"left alone", [](const fs::path&) {}, true},
      {"read", [](const fs::path& p) { std::ifstream(p).get(); }, true},
      {"rewritten with the same bytes and time", [](const fs::path& p) {
         // Opening the file this way empties it in place, so the inode stays; with ten bytes and
         // the old time back, the stamps are equal.
         write(p, "0123456789");
         set_mtime(p, seconds(2'000'000'000) + nanoseconds(500));
       }, true},
      {"a line appended", [](const fs::path& p) {
         std::ofstream(p, std::ios::binary | std::ios::app) << "more\n";
         set_mtime(p, seconds(2'000'000'000) + nanoseconds(500));
       }, false},
      {"touched within the same second", [](const fs::path& p) {
         set_mtime(p, seconds(2'000'000'000) + nanoseconds(501));
       }, false},
      {"replaced by another file of the same size and time", [](const fs::path& p) {
         fs::path other = p.string() + ".new";
         write(other, "9876543210");
         // Pinned before the rename, which keeps it. Both files exist until then, so their inodes
         // differ, and with size and time equal that alone changes the stamp.
         set_mtime(other, seconds(2'000'000'000) + nanoseconds(500));
         fs::rename(other, p);
       }, false},
  };
  mirvane::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir.path() / "f.jsonl";
    fs::remove(file);
    write(file, "0123456789");
    set_mtime(file, seconds(2'000'000'000) + nanoseconds(500));
    auto before = file_stamp(file);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->size, 10u);
    EXPECT_EQ(before->modified_ns, 2'000'000'000'000'000'500);
    c.change(file);
    auto after = file_stamp(file);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after == *before, c.same);
  }
}

TEST(FileStamp, NoneForAMissingFile) {
  mirvane::testing::TempDir dir;
  EXPECT_FALSE(file_stamp(dir.path() / "missing"));
}

}  // namespace
}  // namespace mirvane::platform
