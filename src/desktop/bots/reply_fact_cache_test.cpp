#include "desktop/bots/reply_fact_cache.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(ReplyFactCache, KeepsTheRecentlyUsedAndTellsStaleAndChangedFacts) {
  ReplyFactCache cache(2, std::chrono::seconds(5));
  const auto t0 = ReplyFactCache::Clock::time_point{} + std::chrono::hours(1);
  FileFact file;
  file.regular = true;
  file.mtime = 10;
  EXPECT_TRUE(cache.store("/a", file, t0));
  EXPECT_TRUE(cache.store("/b", FileFact{}, t0));
  // Using "/a" keeps it; "/b" goes when a third arrives.
  ASSERT_NE(cache.find("/a", t0), nullptr);
  EXPECT_TRUE(cache.store("/c", FileFact{}, t0));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find("/b", t0), nullptr);
  bool stale = true;
  ASSERT_NE(cache.find("/a", t0 + std::chrono::seconds(5), &stale), nullptr);
  EXPECT_FALSE(stale);
  EXPECT_EQ(cache.find("/a", t0 + std::chrono::seconds(6), &stale)->mtime, 10u);
  EXPECT_TRUE(stale);
  // Stored again: unchanged, then changed once the file was written.
  EXPECT_FALSE(cache.store("/a", file, t0 + std::chrono::seconds(6)));
  file.mtime = 11;
  EXPECT_TRUE(cache.store("/a", file, t0 + std::chrono::seconds(7)));
  stale = true;
  cache.find("/a", t0 + std::chrono::seconds(8), &stale);
  EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace mirvane::desktop
