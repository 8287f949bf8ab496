#include "core/remote/relay_devices.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(EchoRelayDevices, KeepsOtherOnlineEchoDevices) {
  std::vector<DeviceInfo> devices = {
      {"self", true, true, {"echo"}},
      {"offline", false, false, {"echo"}},
      {"a", false, true, {"ssh", "echo"}},
      {"no-echo", false, true, {"ssh", "Echo"}},
      {"b", false, true, {"echo"}},
  };
  auto got = echo_relay_devices(devices, std::string("relay-settings"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].device_id, "a");
  EXPECT_EQ(got[1].device_id, "b");
  EXPECT_EQ(got[1].relay, "relay-settings");
}

}  // namespace
}  // namespace mirvane::core
