/*
 * Looks an agent id up in a small fixed table by exact, case-sensitive match; an id outside the
 * table gives nullopt, so callers must handle having no colour.
 */
#include "desktop/conversation/agent_brand.h"

#include <array>
#include <utility>

namespace mirvane::desktop {

std::optional<QColor> agent_brand_color(std::string_view agent) {
  static constexpr std::array<std::pair<std::string_view, QRgb>, 5> kColours{{
      {"kimi", 0x1783ff},
      {"codex", 0x5b6bff},
      {"claude", 0xd97757},
      {"gemini", 0x3186ff},
      {"openclaw", 0xff4d4d},
  }};
  for (const auto& [id, rgb] : kColours)
    if (id == agent) return QColor::fromRgb(rgb);
  return std::nullopt;
}

}  // namespace mirvane::desktop
