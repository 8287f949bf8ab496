// A device's display name from the device list.
#include "core/links/peer/device_names.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;

TEST(DeviceNames, TheListedNameElseTheServerNameElseTheId) {
  const std::vector<codec::Value> hosts = {
      codec::parse_value(R"({"id":"dev-1","name":"Laptop"})").value(),
      codec::parse_value(R"({"id":"dev-2"})").value(),
      codec::parse_value(R"({"id":"ssh:build","name":"Build box"})").value(),
      codec::Value(std::string("junk")),
  };
  struct Case {
    std::string device;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{{"dev-1", "Laptop"},
                                         {"dev-2", "dev-2"},
                                         {"ssh:build", "Build box"},
                                         {"ssh:other", "other"},
                                         {"dev-9", "dev-9"}})
    EXPECT_EQ(device_display_name(hosts, c.device), c.name) << c.device;
}

}  // namespace
}  // namespace mirvane::core::peer
