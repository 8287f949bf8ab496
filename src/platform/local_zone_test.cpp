/*
 * Checks local_zone_name() under different TZ values, each set through a ScopedEnv. The first test
 * measures the result without TZ and expects values that name no zone file to give the same; the
 * second checks that a name found without TZ belongs to a regular file under kZoneInfoDir.
 */
#include "platform/local_zone.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

namespace mirvane::platform {
namespace {

TEST(LocalZone, ReadsTheZoneThatTzNames) {
  // This depends on the machine and may be nullopt, so it is measured instead of written down.
  std::optional<std::string> system;
  {
    testing::ScopedEnv env;
    env.set("TZ", std::nullopt);
    system = local_zone_name();
  }
  struct Case {
    const char* tz;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Australia/Lord_Howe", "Australia/Lord_Howe"},
      {"/usr/share/zoneinfo/Pacific/Chatham", "Pacific/Chatham"},
      {"UTC", "UTC"},
      // Not a zone file: the system's zone, as without TZ.
      {"Nowhere/City", system},
      {"../../../etc/passwd", system},
      {"Europe", system},
      {"", system},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    env.set("TZ", std::string(c.tz));
    EXPECT_EQ(local_zone_name(), c.name) << c.tz;
  }
}

TEST(LocalZone, WithoutTzTheSystemZoneHasAFile) {
  testing::ScopedEnv env;
  env.set("TZ", std::nullopt);
  auto name = local_zone_name();
  if (name) {
    EXPECT_TRUE(std::filesystem::is_regular_file(kZoneInfoDir / *name)) << *name;
  }
}

}  // namespace
}  // namespace mirvane::platform
