#include "core/links/remote/relay_refresh.h"

#include <gtest/gtest.h>

namespace mirvane::core::remote {
namespace {

// A listed device is only known online while the list is current: after
// the relay stopped answering or dropped the connection, or once the list
// outlived its refresh window, with the reason.
TEST(RelayRefresh, ListedDevicesAreCurrentOnlyWithinTheirWindow) {
  relay_devices_replace({});
  const auto listed = std::chrono::steady_clock::now();
  EXPECT_EQ(relay_devices_unreachable(listed), std::nullopt);
  EXPECT_EQ(relay_devices_unreachable(listed + kRelayListLifetime - std::chrono::seconds(5)), std::nullopt);
  auto late = relay_devices_unreachable(listed + kRelayListLifetime + std::chrono::seconds(5));
  ASSERT_TRUE(late);
  // 80 s, and the moment between the list and the reading of the clock.
  EXPECT_TRUE(late->starts_with("the relay has not answered for 8")) << *late;

  relay_devices_mark_unreachable("the relay connection stopped: connection refused");
  EXPECT_EQ(relay_devices_unreachable(), "the relay connection stopped: connection refused");
  relay_devices_replace({});
  EXPECT_EQ(relay_devices_unreachable(), std::nullopt);
}

}  // namespace
}  // namespace mirvane::core::remote
