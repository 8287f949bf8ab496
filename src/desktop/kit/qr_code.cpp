/*
 * Turns a text into the SVG of its QR code and that SVG into a picture, passing a failed encoding
 * on as null.
 */
#include "desktop/kit/qr_code.h"

#include "base/qr/qr_svg.h"

namespace mirvane::desktop {

std::optional<std::string> qr_code_svg_text(std::string_view text) {
  return base::qr_code_svg_text(text);
}

SharedSvgImage qr_code_svg(std::string_view text) {
  auto svg = qr_code_svg_text(text);
  if (!svg) return nullptr;
  return make_svg_image(*svg);
}

}  // namespace mirvane::desktop
