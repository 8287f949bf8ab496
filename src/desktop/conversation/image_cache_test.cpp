/*
 * Follows the cache's byte count and the order in which it drops entries, using square pictures
 * whose sizes are easy to add up.
 */
#include "desktop/conversation/image_cache.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

ImageProbe picture(int side) {
  ImageProbe p;
  p.kind = ImageProbe::Kind::Image;
  p.size = QSize(side, side);
  // ARGB32 takes 4 bytes a pixel, so a side of 100 makes 40,000 bytes.
  p.picture = QImage(side, side, QImage::Format_ARGB32);
  return p;
}

TEST(TurnImageCacheTest, KeepsPendingReadsAndDropsTheOldestOverItsCap) {
  // Room for exactly two such pictures, 80,000 bytes.
  TurnImageCache cache(2 * 100 * 100 * 4);
  cache.mark_pending("/a.png");
  EXPECT_TRUE(cache.known("/a.png"));
  EXPECT_EQ(cache.find("/a.png"), nullptr);
  cache.store("/a.png", picture(100));
  ASSERT_NE(cache.find("/a.png"), nullptr);
  EXPECT_EQ(cache.find("/a.png")->size, QSize(100, 100));
  cache.mark_pending("/c.png");
  cache.store("/b.png", picture(100));
  EXPECT_EQ(cache.bytes(), 2u * 100 * 100 * 4);
  // A third picture makes 120,000 bytes, so one has to go.
  cache.store("/d.png", picture(100));
  // The oldest stored picture went; the pending read stays known.
  EXPECT_FALSE(cache.known("/a.png"));
  EXPECT_TRUE(cache.known("/b.png"));
  EXPECT_TRUE(cache.known("/c.png"));
  EXPECT_EQ(cache.bytes(), 2u * 100 * 100 * 4);
  // Storing again replaces the old bytes.
  cache.store("/d.png", picture(10));
  // 40,000 bytes for /b.png and 400 for the smaller /d.png.
  EXPECT_EQ(cache.bytes(), 100u * 100 * 4 + 10 * 10 * 4);
}

}  // namespace
}  // namespace mirvane::desktop
