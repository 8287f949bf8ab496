// QR codes of a text: level L, the smallest version that holds it, drawn as
// SVG at least 480 px wide.
#pragma once

#include "desktop/kit/svg_image.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// Black square modules on white with a quiet zone of 4 modules, each module
// ceil(480 / (modules per side + 8)) px. None when the text does not fit
// the largest symbol.
std::optional<std::string> qr_code_svg_text(std::string_view text);

// The picture of qr_code_svg_text; null when the text cannot be encoded.
SharedSvgImage qr_code_svg(std::string_view text);

}  // namespace mirvane::desktop
