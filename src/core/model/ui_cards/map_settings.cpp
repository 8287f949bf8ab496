/*
 * Reads the two map addresses from the environment and checks them. An unset, blank or unusable
 * value gives way to the built-in default, so callers get an address either way.
 */
#include "core/model/ui_cards/map_settings.h"

#include "base/utf8.h"
#include "core/model/ui_cards/card_page.h"
#include "platform/env/env.h"

#include <cstdlib>

namespace mirvane::core {

namespace {

std::string setting(const char* name, std::string_view fallback) {
  const std::string value = platform::env(name).value_or(std::string());
  return http_address_or(value, fallback);
}

}  // namespace

std::string http_address_or(std::string_view value, std::string_view fallback) {
  if (!base::is_valid_utf8(value)) return std::string(fallback);
  std::string url(base::trim_unicode_space(value));
  while (!url.empty() && url.back() == '/') url.pop_back();
  const bool web = url.starts_with("https://") || url.starts_with("http://");
  const std::size_t scheme = url.find("://") + 3;
  // Blanks, quotes, angle brackets and backslashes inside the address reject it as a whole;
  // nothing is cut out or escaped.
  if (!web || url.size() <= scheme || url.find_first_of(" \t\r\n\"'<>\\") != std::string::npos)
    return std::string(fallback);
  return url;
}

std::string map_tile_server_setting() { return setting("MIRVANE_MAP_TILE_SERVER", kDefaultTileServer); }

std::string map_page_setting() { return setting("MIRVANE_MAP_PAGE", kDefaultMapPage); }

}  // namespace mirvane::core
