#include "jovix/pkg/ilink/shrink.h"

#include "jovix/pkg/ilink/image_codec.h"
#include "jovix/pkg/ilink/test_pictures.h"

#include <gtest/gtest.h>

namespace jovix::ilink {
namespace {

using testing::make_picture;
using testing::noise;
using testing::write_gif;
using testing::write_png;

const ShrinkStep& first() { return shrink_steps()[0]; }

TEST(Shrink, TheTableHasItsThreeRowsInOrder) {
  const auto& s = shrink_steps();
  EXPECT_EQ(s[0].threshold, 307'200u);
  EXPECT_EQ(s[0].accept, 512'000u);
  EXPECT_EQ(s[0].sizes, (std::vector<int>{1600, 1280, 960}));
  EXPECT_EQ(s[1].threshold, 204'800u);
  EXPECT_EQ(s[1].accept, 256'000u);
  EXPECT_EQ(s[1].sizes, (std::vector<int>{1080, 900}));
  EXPECT_EQ(s[2].threshold, 122'880u);
  EXPECT_EQ(s[2].accept, 153'600u);
  EXPECT_EQ(s[2].sizes, (std::vector<int>{800, 640}));
}

TEST(Shrink, PicturesAtOrBelowTheThresholdAndUndecodableOnesStayAsTheyAre) {
  // A PNG of noise (alpha included) just over 250 KiB but under the first
  // row's threshold.
  std::string png =
      write_png(make_picture(256, 256, [](int x, int y) { return noise(x, y) ^ (noise(y + 7, x) >> 24); }));
  ASSERT_GT(png.size(), 256'000u);
  ASSERT_LE(png.size(), 307'200u);
  const std::string webp = "RIFF\x10\x00\x00\x00WEBPVP8 " + std::string(400'000, 'w');
  const std::string bmp = "BM" + std::string(400'000, 'b');
  struct Case {
    std::string data, name;
    const ShrinkStep* step;
  };
  const Case cases[] = {
      {png, "small.png", &first()},
      {webp, "pic.webp", &first()},
      {bmp, "pic.bmp", &first()},
      {png.substr(0, 150'000) + std::string(200'000, 'x'), "cut.png", &shrink_steps()[2]},
      // A header announcing more pixels than may be decoded: sent as it is.
      {testing::png_claiming(png, 8000, 8000), "huge.png", &shrink_steps()[1]},
  };
  for (const auto& c : cases) {
    const Shrunk out = shrink_image_to(c.data, c.name, *c.step);
    EXPECT_EQ(out.data, c.data) << c.name;
    EXPECT_EQ(out.name, c.name);
  }
  // The same PNG is over the second row's threshold: it is re-encoded.
  const Shrunk second = shrink_image_to(png, "small.png", shrink_steps()[1]);
  EXPECT_LT(second.data.size(), png.size());
  EXPECT_EQ(second.name, "small.jpg");
  EXPECT_EQ(sniff_image_format(second.data), ImageFormat::jpeg);
}

TEST(Shrink, LargeTransparentPngBecomesASmallerJpegWithWhiteWhereItWasClear) {
  // 2000 x 1000: noise on the right half, fully transparent on the left.
  const Picture in = make_picture(2000, 1000, [](int x, int y) {
    return x < 1000 ? 0x00000000u : noise(x, y);
  });
  const std::string png = write_png(in);
  ASSERT_GT(png.size(), first().threshold);
  const Shrunk out = shrink_image_to(png, "dir.v2/shot.PNG", first());
  EXPECT_EQ(out.name, "dir.v2/shot.jpg");
  ASSERT_EQ(sniff_image_format(out.data), ImageFormat::jpeg);
  EXPECT_LT(out.data.size(), png.size());
  auto back = decode_picture(out.data);
  ASSERT_TRUE(back.ok()) << back.error().full();
  EXPECT_EQ(back->width, 1600);
  EXPECT_EQ(back->height, 800);
  for (int y : {10, 400, 790}) {
    const uint8_t* px = back->pixel(200, y);
    EXPECT_GE(px[0], 245);
    EXPECT_GE(px[1], 245);
    EXPECT_GE(px[2], 245);
  }
}

TEST(Shrink, TriesSmallerSizesUntilOneFitsTheAcceptSize) {
  // Noise at 1600 px stays far above 512,000 bytes at every quality; the
  // search moves on to smaller sides and ends on the first encoding that
  // fits, or on the smallest one tried.
  const std::string png = write_png(make_picture(2400, 1800, noise));
  const Shrunk out = shrink_image_to(png, "", first());
  EXPECT_EQ(out.name, "image.jpg");
  auto back = decode_picture(out.data);
  ASSERT_TRUE(back.ok());
  EXPECT_LT(back->width, 1600);
  EXPECT_LT(out.data.size(), png.size());
}

TEST(Shrink, AFitPictureIsReencodedOnlyWhenThatIsShorter) {
  // 1000 x 800 keeps its size. A GIF of two flat colours is tiny but padded
  // over the threshold by trailing bytes after its frames: the JPEG of it
  // comes out shorter and is used.
  std::vector<uint8_t> idx(1000 * 800);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = (i % 1000) < 500 ? 0 : 1;
  std::string gif = write_gif(1000, 800, {0xFF0000, 0x0000FF}, idx, -1);
  gif += std::string(400'000, '\0');
  const Shrunk out = shrink_image_to(gif, "flat.gif", first());
  EXPECT_EQ(out.name, "flat.jpg");
  auto back = decode_picture(out.data);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->width, 1000);
  EXPECT_EQ(back->height, 800);

  // A JPEG of noise at quality 30 is shorter than any re-encoding of it at
  // 82, 72 or 62, and none meets the accept size: it is kept unchanged.
  auto low = encode_jpeg(make_picture(1000, 800, noise), 30);
  ASSERT_TRUE(low.ok());
  const ShrinkStep tiny{1000, 10, {1600}};
  ASSERT_GT(low->size(), tiny.threshold);
  const Shrunk kept = shrink_image_to(*low, "low.jpeg", tiny);
  EXPECT_EQ(kept.data, *low);
  EXPECT_EQ(kept.name, "low.jpeg");
}

}  // namespace
}  // namespace jovix::ilink
