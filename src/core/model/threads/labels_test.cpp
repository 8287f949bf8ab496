/*
 * Checks the label functions, and the path helpers of thread_paths.h, against exact results. Ages
 * and times are asked for with a fixed `now`, and the time labels run in a fixture that sets the
 * zone to UTC, so neither the clock nor the computer's zone changes the outcome. The expected
 * texts are the English keys themselves, so the tests need a translation that gives each key back.
 */
#include "core/model/threads/labels.h"

#include "core/model/threads/thread_paths.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <ctime>

namespace mirvane::core {
namespace {

TEST(Labels, AgentsAccessTitles) {
  EXPECT_EQ(agent_display_label("claude"), "Claude Code");
  EXPECT_EQ(agent_display_label("zari_bot"), "Zari Bot");
  EXPECT_EQ(agent_display_label("Claude"), "Claude");
  EXPECT_EQ(agent_display_label(""), "");
  EXPECT_EQ(access_mode_label("edit"), "Auto edit");
  EXPECT_EQ(access_mode_label("ask"), "Ask first");
  EXPECT_EQ(access_mode_label("read_only"), "Read only");
  EXPECT_EQ(access_mode_label(""), "Full access");
  EXPECT_EQ(display_thread_title("New thread"), "New thread");
  EXPECT_EQ(display_thread_title("New Thread"), "New Thread");
}

TEST(Labels, CountCompact) {
  // Below ten units one decimal is kept, from ten on none: 12345 is 12.345 and gives "12k". Exact
  // halves go to the even digit, so 1.25 gives "1.2k", 10.5 gives "10k" and 11.5 gives "12k". 9960
  // is 9.96, which rounds up to "10k" without a decimal.
  struct { std::uint64_t n; std::string s; } cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1k"}, {1500, "1.5k"}, {12345, "12k"}, {9960, "10k"},
      {10499, "10k"}, {999999, "1000k"}, {1000000, "1M"}, {2000000, "2M"}, {1250, "1.2k"},
      {1350, "1.4k"}, {10500, "10k"}, {11500, "12k"}};
  for (const auto& c : cases) EXPECT_EQ(format_count_compact(c.n), c.s) << c.n;
}

TEST(Labels, AgeShort) {
  const std::uint64_t now = 1'000'000;
  // The stamps sit on both sides of the unit limits: 59 seconds are still "now" and 60 are "1m".
  // The first one lies in the future.
  struct { std::uint64_t stamp; std::string s; } cases[] = {
      {now + 50, "now"}, {now - 59, "now"}, {now - 60, "1m"}, {now - 119, "1m"},
      {now - 3600, "1h"}, {now - 86399, "23h"}, {now - 86400, "1d"}};
  for (const auto& c : cases) EXPECT_EQ(format_age_short(c.stamp, now), c.s) << c.stamp;
}

class TimeLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty old_ means TZ was not set, in which case TearDown removes it again instead of
    // setting it to an empty text.
    old_ = platform::get_env("TZ");
    // tzset must follow each change of TZ, because localtime_r need not look at the variable again
    // by itself.
    platform::set_env("TZ", "UTC");
    ::tzset();
  }
  void TearDown() override {
    if (old_) platform::set_env("TZ", *old_);
    else platform::unset_env("TZ");
    ::tzset();
  }
  std::optional<std::string> old_;
};

TEST_F(TimeLabel, TodayOtherDaysAndOutOfRange) {
  // 1'700'000'000 % 86400 is 80000, so `day` is 1'699'920'000, the start of November 14, 2023.
  const std::int64_t day = 1'700'000'000 - 1'700'000'000 % 86400;  // a UTC midnight
  const std::int64_t now = day + 15 * 3600;
  EXPECT_EQ(format_time_label(day + 5 * 60, now), "12:05 AM");
  EXPECT_EQ(format_time_label(day + 12 * 3600, now), "12:00 PM");
  EXPECT_EQ(format_time_label(day + 13 * 3600 + 9 * 60, now), "1:09 PM");
  // Only 15 hours and a minute before `now`, yet on the previous date, so the label carries the
  // day.
  EXPECT_EQ(format_time_label(day - 60, now), "Nov 13, 11:59 PM");
  EXPECT_EQ(format_time_label(INT64_MAX, now), "");
  EXPECT_EQ(format_time_label(INT64_MIN, now), "");
}

TEST(Labels, FolderAndProjectNames) {
  EXPECT_EQ(folder_display_name("C:\\work\\app\\"), "app");
  EXPECT_EQ(folder_display_name("C:\\"), "C:\\");
  EXPECT_EQ(folder_display_name("/"), "/");
  EXPECT_EQ(folder_display_name("/src/app"), "app");
  EXPECT_EQ(folder_display_name("/src/.."), "/src/..");
  EXPECT_EQ(folder_display_name(""), "");
  // "/a/b" and "/a/b/" normalize to one key, so the second entry replaces "Old" with "New".
  project_names_replace({{"C:\\work\\app", "App"}, {"/a/b", "Old"}, {"/a/b/", "New"}});
  EXPECT_EQ(project_display_name("C:/work/app"), "App");
  EXPECT_EQ(project_display_name("c:\\work\\app\\"), "App");
  EXPECT_EQ(project_display_name("/a/b"), "New");
  EXPECT_EQ(project_display_name("/a/c"), "c");
  // The table belongs to the whole process; emptying it keeps these names out of other tests and
  // shows the fallback to the folder's name.
  project_names_replace({});
  EXPECT_EQ(project_display_name("C:/work/app"), "app");
}

TEST(ThreadPaths, NormalizedEquality) {
  // Equality is by text alone: ".." is not resolved, so "/a/../b" differs from "/b". The case of a
  // drive letter is ignored, that of a name is not. An inner "." is dropped, but a leading one
  // counts.
  struct { std::string a, b; bool eq; } cases[] = {
      {"/a/b", "/a//b/", true}, {"C:\\x\\y", "c:/x/y", true}, {"/a/./b", "/a/b", true},
      {"./a", "a", false}, {"/a/B", "/a/b", false}, {"a", "/a", false}, {"/a/../b", "/b", false},
      {"C:\\work\\app", "c:/work/app/", true}, {"a//b", "a/b", true}, {"a/./b", "a/b", true},
      {"a/b/../c", "a/c", false}, {"C:\\Work", "C:\\work", false}, {"C:a", "C:\\a", false},
      {"", "", true}, {"", ".", false},
      // A UNC share is a prefix of its own, always followed by a root.
      {"\\\\server\\share\\a", "/server/share/a", false},
      {"\\\\server\\share\\a", "\\\\server/share//a/", true},
      {"\\\\server\\share", "\\\\server\\share\\", true},
      {"\\\\server\\share\\a", "\\\\server\\other\\a", false},
      {"\\\\.\\COM1", "\\\\.\\COM1\\", true}, {"\\\\.\\COM1", "//./COM1", false},
      // Verbatim paths keep "." parts and take "/" as part of a name.
      {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b", false},
      {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a\\b", false},
      {"\\\\?\\c:\\a\\\\b\\", "\\\\?\\C:\\a\\b", true},
      {"\\\\?\\C:\\a", "C:\\a", false},
      {"\\\\?\\UNC\\srv\\sh\\a", "\\\\srv\\sh\\a", false},
      {"\\\\?\\UNC\\srv\\sh\\a", "\\\\?\\UNC\\srv\\sh\\a\\", true}};
  for (const auto& c : cases) EXPECT_EQ(paths_equal_normalized(c.a, c.b), c.eq) << c.a << " " << c.b;
}

TEST(ThreadPaths, IdsMustBeSingleComponents) {
  testing::TempHome home;
  EXPECT_EQ(*app_groups_dir("g1"), home.home() / "groups" / "g1");
  EXPECT_EQ(*app_bots_dir("b-1"), home.home() / "bots" / "b-1");
  // The explicit length 3 keeps the zero byte in the id; without it the text would end at "a", a
  // valid id.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", std::string("a\0b", 3), "\xff",
                                                        "a b", "caf\u00e9", "a:b", "~x"}) {
    EXPECT_FALSE(app_groups_dir(bad).ok()) << bad;
    EXPECT_FALSE(app_bots_dir(bad).ok()) << bad;
  }
  EXPECT_EQ(app_threads_dir(7), home.home() / "threads" / "7");
  EXPECT_EQ(app_images_dir(), home.home() / "images");
}

}  // namespace
}  // namespace mirvane::core
