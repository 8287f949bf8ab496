// PNG through libpng's simplified interface: it reports errors as return
// values, and it reads the header (width and height) before any pixel.
#include "jovix/pkg/ilink/image_codec.h"

#include <png.h>

#include <fmt/format.h>

namespace jovix::ilink {

using mirvane::base::Error;
using mirvane::base::Result;

Result<Picture> decode_png(std::string_view data, uint64_t max_pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
    std::string why = image.message;
    png_image_free(&image);
    return Error(fmt::format("png: {}", why));
  }
  auto fits = check_picture_size(image.width, image.height, max_pixels);
  if (!fits.ok()) {
    png_image_free(&image);
    return std::move(fits).error();
  }
  image.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) == 0) {
    std::string why = image.message;
    png_image_free(&image);
    return Error(fmt::format("png: {}", why));
  }
  return p;
}

}  // namespace jovix::ilink
