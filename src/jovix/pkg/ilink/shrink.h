// Making pictures small enough for WeChat before an upload attempt.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jovix::ilink {

// One row of the shrinking table: pictures larger than `threshold` bytes are
// re-encoded, at the `sizes` (longest side) in order, until an encoding of at
// most `accept` bytes turns up.
struct ShrinkStep {
  size_t threshold;
  size_t accept;
  std::vector<int> sizes;
};

// One row per upload attempt of a picture, in order.
const std::array<ShrinkStep, 3>& shrink_steps();

// The JPEG qualities tried for every size, in order.
inline constexpr std::array<int, 3> kJpegQualities = {82, 72, 62};

struct Shrunk {
  std::string data;
  std::string name;
};

// The picture shrunk by one row, with its new name (see jpeg_name); the data
// and name unchanged when the picture is small enough, cannot be decoded
// (only GIF, JPEG and PNG are), is too large to decode, or no encoding comes
// out shorter. Never fails.
Shrunk shrink_image_to(std::string_view data, std::string_view name, const ShrinkStep& step);

}  // namespace jovix::ilink
