/*
 * Checks which names count as cache files and which directory entries a prune removes. The second
 * test fills a temporary folder with entries of set ages, prunes it, and then prunes again after
 * touching an old file.
 */
#include "core/model/ui_cards/ui_cache_cleanup.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each rejected row breaks one rule, such as upper-case digits, a digit too few or too many, a cut
// or added extension, or a "g" among the digits.
TEST(UiCacheCleanup, CacheFileNames) {
  struct Row {
    const char* name;
    bool ours;
  };
  const Row rows[] = {
      {"0123456789abcdef.png", true},     {"gui-0123456789abcdef.html", true},
      {"0123456789ABCDEF.png", false},    {"0123456789abcde.png", false},
      {"0123456789abcdefa.png", false},   {"gui-0123456789abcdef.htm", false},
      {"notes.txt", false},               {"0123456789abcdef.png.tmp", false},
      {"gui-0123456789abcdeg.html", false},
  };
  for (const auto& r : rows) EXPECT_EQ(is_ui_cache_file_name(r.name), r.ours) << r.name;
}

TEST(UiCacheCleanup, RemovesOnlyItsOwnFilesUnusedForThirtyDays) {
  testing::TempDir dir;
  const fs::path cache = dir.path() / "ui-cache";
  fs::create_directories(cache);
  const auto now = fs::file_time_type::clock::now();
  // Writes a file and then sets its time back, since writing alone would make it new.
  auto file = [&](const std::string& name, std::chrono::hours age) {
    ASSERT_TRUE(base::write_file_atomic(cache / name, "x").ok());
    fs::last_write_time(cache / name, now - age);
  };
  file("00000000000000aa.png", 31 * 24h);
  file("gui-00000000000000bb.html", 40 * 24h);
  file("00000000000000cc.png", 29 * 24h);
  // Older than any other entry, so only its name keeps it.
  file("keep-me.png", 400 * 24h);
  fs::create_directory(cache / "00000000000000dd.png");
  // Old enough to go, so that only being a folder protects it.
  fs::last_write_time(cache / "00000000000000dd.png", now - 90 * 24h);
  // The link's target is 400 days old and reading a time follows links, so age alone would not
  // spare this entry.
  fs::create_symlink(cache / "keep-me.png", cache / "00000000000000ee.png");

  // The files of 31 and 40 days go; the one of 29 days is within the default 30.
  EXPECT_EQ(prune_ui_cache(cache, now), 2u);
  EXPECT_FALSE(fs::exists(cache / "00000000000000aa.png"));
  EXPECT_FALSE(fs::exists(cache / "gui-00000000000000bb.html"));
  EXPECT_TRUE(fs::exists(cache / "00000000000000cc.png"));
  EXPECT_TRUE(fs::exists(cache / "keep-me.png"));
  EXPECT_TRUE(fs::is_directory(cache / "00000000000000dd.png"));
  EXPECT_TRUE(fs::is_symlink(cache / "00000000000000ee.png"));

  // A file used again is kept; a missing folder removes nothing.
  file("00000000000000ff.png", 60 * 24h);
  // Without the touch this 60-day-old file would be removed by the next call.
  touch_ui_cache_file(cache / "00000000000000ff.png");
  EXPECT_EQ(prune_ui_cache(cache, fs::file_time_type::clock::now()), 0u);
  EXPECT_TRUE(fs::exists(cache / "00000000000000ff.png"));
  EXPECT_EQ(prune_ui_cache(dir.path() / "none", now), 0u);
}

}  // namespace
}  // namespace mirvane::core
