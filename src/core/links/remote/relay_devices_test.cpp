#include "core/links/remote/relay_devices.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

DeviceInfo device(std::string id, bool is_self, bool online, std::vector<std::string> services) {
  DeviceInfo d;
  d.id = std::move(id);
  d.is_self = is_self;
  d.online = online;
  for (auto& s : services) d.services.push_back({std::move(s), wumbra::ServiceKind::ws});
  return d;
}

TEST(EchoRelayDevices, KeepsOtherOnlineEchoDevices) {
  std::vector<DeviceInfo> devices = {
      device("self", true, true, {"echo"}),
      device("offline", false, false, {"echo"}),
      device("a", false, true, {"ssh", "echo"}),
      device("no-echo", false, true, {"ssh", "Echo"}),
      device("b", false, true, {"echo"}),
  };
  auto got = echo_relay_devices(devices, std::string("relay-settings"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].device_id, "a");
  EXPECT_EQ(got[1].device_id, "b");
  EXPECT_EQ(got[1].relay, "relay-settings");
}

}  // namespace
}  // namespace mirvane::core
