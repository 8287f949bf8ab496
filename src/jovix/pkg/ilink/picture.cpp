/*
 * Resizes pictures and removes their transparency in integer arithmetic, leaving the input
 * untouched and returning a new Picture.
 */
#include "jovix/pkg/ilink/picture.h"

#include <algorithm>

namespace jovix::ilink {

Picture scale_down(const Picture& p, int size) {
  const int64_t w = p.width;
  const int64_t h = p.height;
  if (w <= size && h <= size) return p;
  int64_t nw = 0;
  int64_t nh = 0;
  if (w >= h) {
    nw = size;
    // 4000x3000 at 1600 gives 3000 * 1600 / 4000 = 1200. 5000x2 at 1000 gives 0, which the max
    // below raises to 1.
    nh = h * size / w;
  } else {
    nh = size;
    nw = w * size / h;
  }
  nw = std::max<int64_t>(nw, 1);
  nh = std::max<int64_t>(nh, 1);

  Picture out;
  out.width = static_cast<int>(nw);
  out.height = static_cast<int>(nh);
  out.rgba.resize(static_cast<size_t>(nw * nh * 4));
  uint8_t* dst = out.rgba.data();
  for (int64_t y = 0; y < nh; ++y) {
    // Neighbouring boxes share their edges, so no row is skipped: 10 rows into 4 give 0-2, 2-5,
    // 5-7 and 7-10, end excluded. The y0 + 1 keeps a box from being empty, which would make
    // `count` zero.
    int64_t y0 = y * h / nh;
    int64_t y1 = std::max((y + 1) * h / nh, y0 + 1);
    for (int64_t x = 0; x < nw; ++x) {
      int64_t x0 = x * w / nw;
      int64_t x1 = std::max((x + 1) * w / nw, x0 + 1);
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t sy = y0; sy < y1; ++sy) {
        const uint8_t* row = p.pixel(static_cast<int>(x0), static_cast<int>(sy));
        for (int64_t sx = x0; sx < x1; ++sx, row += 4)
          for (int c = 0; c < 4; ++c) sum[c] += row[c];
      }
      const auto count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 4; ++c) *dst++ = static_cast<uint8_t>(sum[c] / count);
    }
  }
  return out;
}

Picture flatten(const Picture& p) {
  Picture out;
  out.width = p.width;
  out.height = p.height;
  out.rgba.resize(p.rgba.size());
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
    const uint32_t a = p.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = p.rgba[i + static_cast<size_t>(c)];
      // Adding 127 rounds to the nearest value: black at alpha 128 gives (255 * 127 + 127) / 255 =
      // 127.
      out.rgba[i + static_cast<size_t>(c)] =
          static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
    }
    out.rgba[i + 3] = 255;
  }
  return out;
}

}  // namespace jovix::ilink
