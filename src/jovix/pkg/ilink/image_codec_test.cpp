/*
 * Runs the codecs on pictures built in memory, so the expected pixels are known without fixture
 * files. Lossless formats are compared exactly and JPEG within a tolerance. Other cases rewrite
 * the size fields of valid files or cut the files short, to check that decoding fails and, for
 * oversize claims, that it fails for the right reason.
 */
#include "jovix/pkg/ilink/image_codec.h"

#include "jovix/pkg/ilink/test_pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace jovix::ilink {
namespace {

using testing::make_picture;
using testing::write_gif;
using testing::png_claiming;
using testing::write_png;

// Colors are written as 0xRRGGBBAA. The edges at 8 split a 16x16 picture into four equal parts,
// one of them with alpha 0x80 so that lost or premultiplied alpha would show.
uint32_t quadrants(int x, int y) {
  // red, green / blue, half-transparent white
  if (y < 8) return x < 8 ? 0xFF0000FF : 0x00FF00FF;
  return x < 8 ? 0x0000FFFF : 0xFFFFFF80;
}

void expect_pixel(const Picture& p, int x, int y, uint32_t want, int tolerance) {
  const uint8_t* px = p.pixel(x, y);
  for (int c = 0; c < 4; ++c) {
    // Channel 0 is the top byte (shift 24, red) and channel 3 the lowest (shift 0, alpha).
    const int expected = static_cast<int>((want >> (24 - 8 * c)) & 0xFF);
    EXPECT_LE(std::abs(px[c] - expected), tolerance) << "at " << x << "," << y << " channel " << c;
  }
}

TEST(ImageCodec, PngRoundTripKeepsEveryPixelAndItsAlpha) {
  const Picture in = make_picture(16, 16, quadrants);
  auto out = decode_picture(write_png(in));
  ASSERT_TRUE(out.ok()) << out.error().full();
  EXPECT_EQ(out->width, 16);
  EXPECT_EQ(out->height, 16);
  EXPECT_EQ(out->rgba, in.rgba);
}

TEST(ImageCodec, JpegRoundTripKeepsColoursWithinTheLossOfTheCodec) {
  const Picture in = make_picture(32, 32, [](int x, int) { return x < 16 ? 0xFF0000FF : 0x0000FFFF; });
  auto bytes = encode_jpeg(in, 90);
  ASSERT_TRUE(bytes.ok()) << bytes.error().full();
  EXPECT_EQ(sniff_image_format(*bytes), ImageFormat::jpeg);
  auto out = decode_picture(*bytes);
  ASSERT_TRUE(out.ok()) << out.error().full();
  EXPECT_EQ(out->width, 32);
  // Both samples lie well away from the color edge at x = 16, where JPEG loss is greatest.
  expect_pixel(*out, 2, 2, 0xFF0000FF, 12);
  expect_pixel(*out, 29, 29, 0x0000FFFF, 12);
}

// A CMYK JPEG as print tools write it: Adobe marker, inverted values.
std::string cmyk_jpeg(int w, int h, const uint8_t inverted_cmyk[4]) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  // Each pixel gets the same four values, so the picture is one flat color and compression loss
  // stays small.
  for (size_t i = 0; i < row.size(); ++i) row[i] = inverted_cmyk[i % 4];
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  // jpeg_mem_dest allocated the buffer with malloc and leaves freeing it to the caller; the bytes
  // were copied just before.
  std::free(out);
  return bytes;
}

TEST(ImageCodec, CmykJpegTurnsIntoRgb) {
  struct Case {
    uint8_t stored[4];  // inverted C, M, Y, K
    uint32_t rgba;
  };
  const Case cases[] = {
      {{255, 0, 0, 255}, 0xFF0000FF},      // red: no cyan, full magenta and yellow
      {{255, 255, 255, 255}, 0xFFFFFFFF},  // no ink
      {{255, 255, 255, 0}, 0x000000FF},    // full black
      {{0, 255, 255, 255}, 0x00FFFFFF},    // cyan
  };
  for (const auto& c : cases) {
    auto out = decode_picture(cmyk_jpeg(16, 16, c.stored));
    ASSERT_TRUE(out.ok()) << out.error().full();
    expect_pixel(*out, 8, 8, c.rgba, 6);
  }
}

TEST(ImageCodec, GifGivesItsFirstFrameWithTransparency) {
  const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  // The same pixels are written in both row orders and must decode alike. Twelve rows are enough
  // for all four interlace passes to carry data.
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace);
    std::vector<uint8_t> idx(10 * 12);
    // The diagonal pattern makes neighboring rows differ, so a row stored in the wrong place is
    // noticed unless it is off by a multiple of 4.
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 10; ++x) idx[static_cast<size_t>(y * 10 + x)] = static_cast<uint8_t>((x + y) % 4);
    auto out = decode_picture(write_gif(10, 12, palette, idx, /*transparent=*/0, interlace));
    ASSERT_TRUE(out.ok()) << out.error().full();
    ASSERT_EQ(out->width, 10);
    ASSERT_EQ(out->height, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 10; ++x) {
        const int i = (x + y) % 4;
        // Index 0 is the transparent one and must come out as all zeros, not as opaque black. The
        // others get alpha 0xFF: 0xFF0000 becomes 0xFF0000FF.
        expect_pixel(*out, x, y, i == 0 ? 0u : (palette[static_cast<size_t>(i)] << 8 | 0xFF), 0);
      }
  }
}

// The width and height fields of each format's header, rewritten.
std::string jpeg_claiming(std::string jpeg, uint16_t w, uint16_t h) {
  // Starts after the two-byte start marker and looks for a frame header, baseline (C0) or
  // progressive (C2).
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto m = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
      // After the marker come a two-byte length and one precision byte, so the height is at i + 5
      // and the width at i + 7, both high byte first.
      jpeg[i + 5] = static_cast<char>(h >> 8);
      jpeg[i + 6] = static_cast<char>(h);
      jpeg[i + 7] = static_cast<char>(w >> 8);
      jpeg[i + 8] = static_cast<char>(w);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

std::string gif_claiming(std::string gif, uint16_t w, uint16_t h) {
  // The screen size follows the six-byte signature, low byte first: 6000 is 0x1770, stored as 70
  // 17. The frame's own descriptor keeps its 8x8, so it is the screen check that must refuse the
  // file.
  gif[6] = static_cast<char>(w);
  gif[7] = static_cast<char>(w >> 8);
  gif[8] = static_cast<char>(h);
  gif[9] = static_cast<char>(h >> 8);
  return gif;
}

TEST(ImageCodec, OversizeHeadersAreRefusedBeforeAnyPixelIsDecoded) {
  const Picture small = make_picture(8, 8, testing::noise);
  auto jpeg = encode_jpeg(small, 80);
  ASSERT_TRUE(jpeg.ok());
  const std::string gif = write_gif(8, 8, {0, 0xFFFFFF}, std::vector<uint8_t>(64, 1), -1);
  // 6000 x 5000 = 30 megapixels, over the 25 megapixel cap; the data behind
  // each header holds 64 pixels only, so a decoder that went on would fail
  // with a different error (or allocate the whole claimed picture).
  const std::string oversize[] = {
      png_claiming(write_png(small), 6000, 5000),
      png_claiming(write_png(small), 100000, 100000),
      jpeg_claiming(*jpeg, 6000, 5000),
      gif_claiming(gif, 6000, 5000),
  };
  for (const auto& data : oversize) {
    auto out = decode_picture(data);
    ASSERT_FALSE(out.ok());
    // Matching the text matters: a decoder that ran out of data would fail too, but with another
    // message.
    EXPECT_NE(out.error().full().find("over the limit of 25000000 pixels"), std::string::npos)
        << out.error().full();
  }
  // The same files within the cap decode.
  EXPECT_TRUE(decode_picture(write_png(small)).ok());
  EXPECT_TRUE(decode_picture(*jpeg).ok());
  EXPECT_TRUE(decode_picture(gif).ok());
  // A lower cap refuses a picture that fits the default one.
  auto capped = decode_picture(write_png(small), 63);
  // 8 x 8 is 64 pixels, one more than the cap.
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().full(), "image: 8x8 pixels is over the limit of 63 pixels");
}

TEST(ImageCodec, BrokenAndUnknownDataFailWithoutCrashing) {
  const Picture small = make_picture(64, 64, testing::noise);
  const std::string png = write_png(small);
  auto jpeg = encode_jpeg(small, 80);
  ASSERT_TRUE(jpeg.ok());
  const std::string gif = write_gif(8, 8, {0, 0xFFFFFF}, std::vector<uint8_t>(64, 1), -1);
  // The cut files keep their signatures, so they get past format detection and fail inside their
  // decoders; the last entry claims a width of 0.
  const std::string broken[] = {
      "", "RIFF....WEBPVP8 ", "BM\x36\x00\x00\x00",  // no decoder for these
      png.substr(0, png.size() / 2), jpeg->substr(0, 40), gif.substr(0, 20),
      png_claiming(png, 0, 8),
  };
  for (const auto& data : broken) EXPECT_FALSE(decode_picture(data).ok()) << data.size();
}

}  // namespace
}  // namespace jovix::ilink
