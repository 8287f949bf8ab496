// Decoding of GIF, JPEG and PNG pictures into RGBA, and JPEG encoding, with
// libjpeg-turbo, libpng and giflib.
//
// The pictures come from outside: the width and height are read from the
// header and checked against a pixel cap before any pixel is decoded, so a
// small file that claims a huge picture costs no memory.
#pragma once

#include "base/result.h"
#include "jovix/pkg/ilink/picture.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace jovix::ilink {

// The largest width x height decoded (25 megapixels: 100 MB of RGBA).
inline constexpr uint64_t kMaxPicturePixels = 25'000'000;

enum class ImageFormat : uint8_t { unknown, gif, jpeg, png };

// The format by the file's leading signature bytes.
ImageFormat sniff_image_format(std::string_view data);

// Decodes a GIF (its first frame), JPEG or PNG. Fails for other formats,
// broken data, and a header whose width x height is over `max_pixels`.
mirvane::base::Result<Picture> decode_picture(std::string_view data,
                                              uint64_t max_pixels = kMaxPicturePixels);

// Baseline JPEG of the picture's colours (alpha is dropped) at `quality`
// (1-100).
mirvane::base::Result<std::string> encode_jpeg(const Picture& p, int quality);

// The codecs, each fed data of its own format.
mirvane::base::Result<Picture> decode_jpeg(std::string_view data, uint64_t max_pixels);
mirvane::base::Result<Picture> decode_png(std::string_view data, uint64_t max_pixels);
mirvane::base::Result<Picture> decode_gif(std::string_view data, uint64_t max_pixels);

// Fails when a header announces no pixels or more than `max_pixels`.
mirvane::base::Status check_picture_size(uint64_t width, uint64_t height, uint64_t max_pixels);

}  // namespace jovix::ilink
