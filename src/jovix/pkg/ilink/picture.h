// An in-memory picture for shrinking: 8-bit non-premultiplied RGBA pixels,
// rows top to bottom, 4 * width bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jovix::ilink {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* pixel(int x, int y) const {
    return rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  }
};

// The picture with its longest side brought down to `size` by a box filter
// (each new pixel the rounded-down average of the source pixels of its box);
// a picture that already fits is returned unchanged.
Picture scale_down(const Picture& p, int size);

// The picture drawn over opaque white: transparent parts turn white.
Picture flatten(const Picture& p);

}  // namespace jovix::ilink
