/*
 * Picks a decoder from the leading bytes of the data and holds the size check that the decoders
 * share. The file's name or declared type plays no part, and data without a known signature fails
 * before a codec runs.
 */
#include "jovix/pkg/ilink/image_codec.h"

#include <fmt/format.h>

namespace jovix::ilink {

using mirvane::base::Error;
using mirvane::base::Result;

ImageFormat sniff_image_format(std::string_view data) {
  if (data.starts_with("\xFF\xD8")) return ImageFormat::jpeg;
  if (data.starts_with("\x89PNG\r\n\x1A\n")) return ImageFormat::png;
  if (data.starts_with("GIF87a") || data.starts_with("GIF89a")) return ImageFormat::gif;
  return ImageFormat::unknown;
}

// The limit is inclusive: 8x8 passes with a cap of 64 and fails with 63. Zero is refused first,
// since a product of 0 would pass the cap.
mirvane::base::Status check_picture_size(uint64_t width, uint64_t height, uint64_t max_pixels) {
  if (width == 0 || height == 0) return Error(fmt::format("image: empty picture {}x{}", width, height));
  // Both come from 16- or 32-bit header fields: the product fits 64 bits.
  if (width * height > max_pixels)
    return Error(fmt::format("image: {}x{} pixels is over the limit of {} pixels", width, height,
                             max_pixels));
  return {};
}

Result<Picture> decode_picture(std::string_view data, uint64_t max_pixels) {
  switch (sniff_image_format(data)) {
    case ImageFormat::jpeg: return decode_jpeg(data, max_pixels);
    case ImageFormat::png: return decode_png(data, max_pixels);
    case ImageFormat::gif: return decode_gif(data, max_pixels);
    case ImageFormat::unknown: break;
  }
  return Error("image: unknown format");
}

}  // namespace jovix::ilink
