// QR codes of a text as SVG: level L, the smallest version that holds it.
// Shared by the desktop's pictures and the gateway console's login codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::base {

// Black square modules on white with a quiet zone of 4 modules, each module
// ceil(480 / (modules per side + 8)) px, so the picture is at least 480 px
// wide. None when the text does not fit the largest symbol.
std::optional<std::string> qr_code_svg_text(std::string_view text);

}  // namespace mirvane::base
