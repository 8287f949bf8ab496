// The access levels the composer offers, in menu order, with their kit
// icons; and how a value outside them is shown.
#pragma once

#include <array>
#include <string_view>

namespace mirvane::desktop {

struct AccessLevel {
  std::string_view value;
  std::string_view icon;
};

inline constexpr std::array<AccessLevel, 4> kAccessLevels{{
    {"full", "lock-open"},
    {"edit", "file-pen"},
    {"ask", "shield-question"},
    {"read_only", "lock"},
}};

// The icon of `access`; the open padlock for any other value (shown as
// "Full access", as access_mode_label names it).
std::string_view access_icon(std::string_view access);

}  // namespace mirvane::desktop
