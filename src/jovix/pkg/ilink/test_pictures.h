// Tests only: real picture files made with the codecs' own writers.
#pragma once

#include "jovix/pkg/ilink/picture.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace jovix::ilink::testing {

// A picture whose pixel at (x, y) is fill(x, y) as RGBA.
inline Picture make_picture(int w, int h, const std::function<uint32_t(int, int)>& fill) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = fill(x, y);
      uint8_t* px = p.rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
      px[0] = static_cast<uint8_t>(v >> 24);
      px[1] = static_cast<uint8_t>(v >> 16);
      px[2] = static_cast<uint8_t>(v >> 8);
      px[3] = static_cast<uint8_t>(v);
    }
  return p;
}

// Noise that compresses badly, so that files come out large.
inline uint32_t noise(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h | 0xFF;  // opaque
}

inline std::string write_png(const Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, p.rgba.data(), 0, nullptr))
    throw std::runtime_error("png size");
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, p.rgba.data(), 0, nullptr))
    throw std::runtime_error("png write");
  out.resize(size);
  return out;
}

// A GIF whose palette is `colors` (RGB) and whose first frame holds `indices`
// (w * h); `transparent` marks a palette index as transparent (-1: none).
// A second frame follows so that only the first is taken.
inline std::string write_gif(int w, int h, const std::vector<uint32_t>& colors,
                             const std::vector<uint8_t>& indices, int transparent,
                             bool interlace = false) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* b, int n) {
    static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
    return n;
  }, &err);
  if (gif == nullptr) throw std::runtime_error("gif open");
  int bits = 1;
  while ((1 << bits) < static_cast<int>(colors.size())) ++bits;
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  for (size_t i = 0; i < colors.size(); ++i) {
    map->Colors[i].Red = static_cast<GifByteType>(colors[i] >> 16);
    map->Colors[i].Green = static_cast<GifByteType>(colors[i] >> 8);
    map->Colors[i].Blue = static_cast<GifByteType>(colors[i]);
  }
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_ERROR) throw std::runtime_error("gif screen");
  for (int frame = 0; frame < 2; ++frame) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, 0, 0, w, h, interlace && frame == 0, nullptr);
    std::vector<GifPixelType> rows(indices.begin(), indices.end());
    if (frame == 1) std::fill(rows.begin(), rows.end(), GifPixelType{0});
    if (interlace && frame == 0) {
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < h; y += kStep[pass])
          EGifPutLine(gif, rows.data() + static_cast<size_t>(y) * static_cast<size_t>(w), w);
    } else {
      for (int y = 0; y < h; ++y)
        EGifPutLine(gif, rows.data() + static_cast<size_t>(y) * static_cast<size_t>(w), w);
    }
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &err);
  return out;
}

// The PNG with the width and height of its header rewritten (and the
// header's checksum made to fit them).
inline std::string png_claiming(std::string png, uint32_t w, uint32_t h) {
  // IHDR data starts at byte 16; its CRC follows the 13 data bytes.
  for (int i = 0; i < 4; ++i) {
    png[16 + static_cast<size_t>(i)] = static_cast<char>(w >> (24 - 8 * i));
    png[20 + static_cast<size_t>(i)] = static_cast<char>(h >> (24 - 8 * i));
  }
  // A header with a wrong checksum would be refused for that reason alone.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + static_cast<size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

}  // namespace jovix::ilink::testing
