/*
 * Runs a table of devices through both steps, the choice of the target and the wording of its
 * notice, and compares the final notice with the one expected.
 */
#include "desktop/panel/remote_device_notice.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using core::Reach;

TEST(RemoteDeviceNotice, WhichDeviceAndWhatItSays) {
  // "ssh:served" and "elsewhere" are left out on purpose: both must fall back to Unavailable.
  // "ssh:plain" is listed, yet gets no notice because its server runs no service.
  const std::map<std::string, Reach> reach = {{"laptop", Reach::Connected}, {"desk", Reach::Connecting},
                                              {"old", Reach::Outdated},     {"gone", Reach::Unavailable},
                                              {"ssh:plain", Reach::Unavailable}};
  const core::HasCore has_core = [](std::string_view id) { return id == "ssh:served"; };
  struct Case {
    const char* name;
    std::optional<std::string> device;
    std::optional<RemoteDeviceNotice> want;
  } cases[] = {
      {"this computer", std::nullopt, std::nullopt},
      {"a connected device", "laptop", std::nullopt},
      {"a device connecting", "desk", RemoteDeviceNotice{"loader", "Connecting to Box\u2026", std::nullopt}},
      {"an outdated device", "old",
       RemoteDeviceNotice{"triangle-alert", "Box needs a newer Mirvane",
                          "Update Mirvane on Box to see its conversations here."}},
      {"an unavailable device", "gone",
       RemoteDeviceNotice{"monitor", "Box is unavailable", "Its conversations show here while it is online and connected."}},
      {"a device the reach map does not know", "elsewhere",
       RemoteDeviceNotice{"monitor", "Box is unavailable", "Its conversations show here while it is online and connected."}},
      {"an SSH server without the service", "ssh:plain", std::nullopt},
      {"an SSH server running the service", "ssh:served",
       RemoteDeviceNotice{"monitor", "Box is unavailable", "Its conversations show here while it is online and connected."}},
  };
  for (const Case& c : cases) {
    // Stays none when there is no target, so a case expecting none passes whichever of the two
    // steps gave it: "this computer" stops at the first, "laptop" at the second.
    std::optional<RemoteDeviceNotice> got;
    if (auto target = remote_device_notice_target(c.device, reach, has_core)) {
      EXPECT_EQ(target->first, *c.device) << c.name;
      // The same display name serves every case, which shows that the texts use the name and not
      // the device id.
      got = remote_device_notice(target->second, "Box");
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

}  // namespace
}  // namespace mirvane::desktop
