#include "base/qr/qr_svg.h"

#include <fmt/format.h>
#include <qrencode.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace mirvane::base {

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
      "<rect width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/>",
      px);
  // One path per row of the symbol, one rectangle per run of dark modules
  // (SVG renderers cap the size of a single path).
  for (int y = 0; y < width; ++y) {
    std::string row;
    for (int x = 0; x < width;) {
      // Bit 0 of each byte: the module is dark.
      if (!(code->data[y * width + x] & 1)) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < width && (code->data[y * width + x + run] & 1)) ++run;
      row += fmt::format("M{} {}h{}v{}h-{}z", (x + 4) * module, (y + 4) * module, run * module,
                         module, run * module);
      x += run;
    }
    if (!row.empty()) svg += fmt::format("<path fill=\"#000000\" d=\"{}\"/>", row);
  }
  svg += "</svg>";
  return svg;
}

}  // namespace mirvane::base
