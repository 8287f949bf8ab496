/*
 * Checks which addresses http_address_or accepts and that both settings prefer the environment
 * over their defaults.
 */
#include "core/model/ui_cards/map_settings.h"

#include "core/model/ui_cards/card_page.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mirvane::core {
namespace {

TEST(MapSettings, OnlyWebAddressesAreTaken) {
  struct Row {
    const char* value;
    const char* want;
  };
  // The accepted rows come first and show spaces and repeated end slashes removed while a path is
  // kept. The others fail by being empty, by lacking a host, by another scheme, by a forbidden
  // character or by bytes that are not UTF-8.
  const Row rows[] = {
      {"https://tiles.example.org/", "https://tiles.example.org"},
      {"  http://127.0.0.1:8080//  ", "http://127.0.0.1:8080"},
      {"https://maps.example.org/osm", "https://maps.example.org/osm"},
      {"", "fallback"},
      {"https://", "fallback"},
      {"javascript:alert(1)", "fallback"},
      {"file:///etc/passwd", "fallback"},
      {"ftp://tiles.example.org", "fallback"},
      {"https://a.example.org/\"><script>", "fallback"},
      {"https://a example.org", "fallback"},
      {"\xff\xfe", "fallback"},
  };
  for (const auto& r : rows) EXPECT_EQ(http_address_or(r.value, "fallback"), r.want) << r.value;
}

TEST(MapSettings, EnvironmentOverDefaults) {
  ::unsetenv("MIRVANE_MAP_TILE_SERVER");
  ::unsetenv("MIRVANE_MAP_PAGE");
  // The variables belong to the whole process, so they are cleared before this check and again at
  // the end of the test.
  EXPECT_EQ(map_tile_server_setting(), kDefaultTileServer);
  EXPECT_EQ(map_page_setting(), kDefaultMapPage);
  ::setenv("MIRVANE_MAP_TILE_SERVER", "http://127.0.0.1:9/tiles/", 1);
  ::setenv("MIRVANE_MAP_PAGE", "not an address", 1);
  EXPECT_EQ(map_tile_server_setting(), "http://127.0.0.1:9/tiles");
  // A value that is set but unusable acts like one that is not set.
  EXPECT_EQ(map_page_setting(), kDefaultMapPage);
  ::unsetenv("MIRVANE_MAP_TILE_SERVER");
  ::unsetenv("MIRVANE_MAP_PAGE");
}

}  // namespace
}  // namespace mirvane::core
