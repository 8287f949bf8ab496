// The two addresses map cards use: the tile server their pages load tiles
// from, and the public map page their marker links open. Each is a
// setting (an environment variable) over a public default; only http and
// https addresses are taken.
#pragma once

#include <string>
#include <string_view>

namespace mirvane::core {

inline constexpr std::string_view kDefaultMapPage = "https://www.openstreetmap.org";

// MIRVANE_MAP_TILE_SERVER, else the default tile server.
std::string map_tile_server_setting();
// MIRVANE_MAP_PAGE, else the default map page.
std::string map_page_setting();

// `value` without spaces around and trailing slashes when it is an http or
// https address, else `fallback`.
std::string http_address_or(std::string_view value, std::string_view fallback);

}  // namespace mirvane::core
