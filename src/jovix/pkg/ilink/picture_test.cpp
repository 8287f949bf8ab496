/*
 * Checks scale_down and flatten on small generated pictures whose results can be worked out by
 * hand, comparing sizes in one test and exact bytes in the others.
 */
#include "jovix/pkg/ilink/picture.h"

#include "jovix/pkg/ilink/test_pictures.h"

#include <gtest/gtest.h>

namespace jovix::ilink {
namespace {

using testing::make_picture;

TEST(Picture, ScaleDownKeepsTheAspectOfTheLongestSide) {
  struct Case {
    int w, h, size, want_w, want_h;
  };
  // Covers both orientations, pictures that already fit and must keep their size, and thin ones
  // whose short side would round to 0 but has to stay 1.
  const Case cases[] = {
      {4000, 3000, 1600, 1600, 1200}, {3000, 4000, 1600, 1200, 1600},
      {1000, 800, 1600, 1000, 800},   {1600, 1600, 1600, 1600, 1600},
      {5000, 2, 1000, 1000, 1},       {3, 9000, 900, 1, 900},
  };
  for (const auto& c : cases) {
    const Picture p = make_picture(c.w, c.h, [](int, int) { return 0x102030FFu; });
    const Picture s = scale_down(p, c.size);
    EXPECT_EQ(s.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.want_h) << c.w << "x" << c.h;
    EXPECT_EQ(s.rgba.size(), static_cast<size_t>(c.want_w) * static_cast<size_t>(c.want_h) * 4);
  }
}

TEST(Picture, ScaleDownAveragesEachBoxRoundingDown) {
  // 4x2 -> 2x1: boxes of 2x2 pixels.
  const uint32_t px[2][4] = {{0x00000000, 0x01020304, 0xFF000000, 0xFF0000FF},
                             {0x00000000, 0x00000001, 0xFF000000, 0x000000FF}};
  const Picture p = make_picture(4, 2, [&](int x, int y) { return px[y][x]; });
  const Picture s = scale_down(p, 2);
  ASSERT_EQ(s.width, 2);
  ASSERT_EQ(s.height, 1);
  // Left box: R (0+1+0+0)/4=0, G 2/4=0, B 3/4=0, A (4+1)/4=1.
  // Right box: R (255*3)/4=191, G 0, B 0, A (255+255)/4=127.
  const std::vector<uint8_t> want = {0, 0, 0, 1, 191, 0, 0, 127};
  EXPECT_EQ(s.rgba, want);
}

TEST(Picture, FlattenTurnsTransparencyWhite) {
  // Alpha 0 gives white whatever the colour, opaque black stays black, and black at alpha 128
  // becomes 127 on each colour channel.
  const Picture p = make_picture(3, 1, [](int x, int) {
    return x == 0 ? 0x12345600u : x == 1 ? 0x000000FFu : 0x00000080u;
  });
  const Picture f = flatten(p);
  const std::vector<uint8_t> want = {255, 255, 255, 255, 0, 0, 0, 255, 127, 127, 127, 255};
  EXPECT_EQ(f.rgba, want);
}

}  // namespace
}  // namespace jovix::ilink
