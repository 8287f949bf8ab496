/*
 * Holds the shrinking table and the search that applies one row: a picture over the threshold is
 * decoded once, then scaled and encoded as JPEG by size and quality until an encoding fits.
 */
#include "jovix/pkg/ilink/shrink.h"

#include "jovix/pkg/ilink/classify.h"
#include "jovix/pkg/ilink/image_codec.h"

namespace jovix::ilink {

const std::array<ShrinkStep, 3>& shrink_steps() {
  static const auto& kSteps = *new std::array<ShrinkStep, 3>{{
      {307'200, 512'000, {1600, 1280, 960}},
      {204'800, 256'000, {1080, 900}},
      {122'880, 153'600, {800, 640}},
  }};
  return kSteps;
}

Shrunk shrink_image_to(std::string_view data, std::string_view name, const ShrinkStep& step) {
  Shrunk unchanged{std::string(data), std::string(name)};
  if (data.size() <= step.threshold) return unchanged;
  auto picture = decode_picture(data);
  if (!picture.ok()) return unchanged;

  // The best result so far starts as the input itself.
  std::string best(data);
  for (int size : step.sizes) {
    // Each size is scaled from the decoded original, not from the previous candidate, so scaling
    // losses do not add up.
    const Picture candidate = flatten(scale_down(*picture, size));
    for (int quality : kJpegQualities) {
      auto encoded = encode_jpeg(candidate, quality);
      if (!encoded.ok()) return unchanged;
      const size_t encoded_size = encoded->size();
      if (encoded_size < best.size()) best = std::move(encoded).value();
      if (encoded_size <= step.accept) return {std::move(best), jpeg_name(name)};
    }
  }
  // No encoding met the accept size; the shortest one is still used if it beats the input.
  if (best.size() < data.size()) return {std::move(best), jpeg_name(name)};
  return unchanged;
}

}  // namespace jovix::ilink
