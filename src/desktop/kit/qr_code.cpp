#include "desktop/kit/qr_code.h"

#include <fmt/format.h>
#include <qrencode.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace mirvane::desktop {

std::optional<std::string> qr_code_svg_text(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_L),
      &QRcode_free);
  if (!code) return std::nullopt;
  const int width = code->width;
  const int side = width + 8;
  const int module = std::max(1, (480 + side - 1) / side);
  const int px = side * module;
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" "
      "viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">"
      "<rect width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/><path fill=\"#000000\" d=\"",
      px);
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      // Bit 0 of each byte: the module is dark.
      if (code->data[y * width + x] & 1)
        svg += fmt::format("M{} {}h{}v{}h-{}z", (x + 4) * module, (y + 4) * module, module, module,
                           module);
    }
  }
  svg += "\"/></svg>";
  return svg;
}

SharedSvgImage qr_code_svg(std::string_view text) {
  auto svg = qr_code_svg_text(text);
  if (!svg) return nullptr;
  return make_svg_image(*svg);
}

}  // namespace mirvane::desktop
