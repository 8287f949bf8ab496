/*
 * Checks the pure decisions behind the road to an account device: when the round trips rule out a
 * direct try, and which listed devices demand pairing. Both tests use hand-built records, so no
 * connection is opened.
 */
#include "core/links/remote/account_road.h"

#include <gtest/gtest.h>

namespace mirvane::core::remote {
namespace {

// The last two rows sit on either side of the relay bound: 2147483647 doubles to 4294967294, one
// below the direct value, while 2147483648 is refused before the doubling could wrap to 0.
TEST(AccountRoad, DirectTrySkippedOnlyWhenTheRelayIsMoreThanTwiceAsFast) {
  struct Case {
    std::optional<uint32_t> direct, relay;
    bool faster;
  };
  const std::vector<Case> cases = {
      {100, 49, true},          {100, 50, false},        {50, 20, true},
      {50, 25, false},          {std::nullopt, 1, false}, {100, std::nullopt, false},
      {4294967295u, 2147483647u, true}, {4294967295u, 2147483648u, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relay_is_faster(c.direct, c.relay), c.faster)
        << (c.direct ? *c.direct : 0) << " vs " << (c.relay ? *c.relay : 0);
}

TEST(AccountRoad, EndToEndOnlyDevices) {
  // The service kind is the same for every entry because the pairing test reads only the names.
  auto device = [](std::string id, bool online, std::vector<std::string> services, bool self = false) {
    wumbra::DeviceInfo d;
    d.id = std::move(id);
    d.online = online;
    d.is_self = self;
    for (auto& s : services) d.services.push_back(wumbra::ServiceInfo{std::move(s), wumbra::ServiceKind::tcp});
    return d;
  };
  const std::vector<wumbra::DeviceInfo> list = {
      device("strict", true, {"echo", "mirvane.e2e", "mirvane.host"}),
      device("open", true, {"mirvane.host", "zorbel", "mirvane"}),
      device("private", true, {"mirvane.e2e"}),
      device("asleep", false, {"mirvane.host"}),
      device("me", true, {"mirvane.host"}, true),
      device("paired", true, {"mirvane.host"}),
      device("asked", true, {"mirvane.host"}),
  };
  // A device paired with this one needs no pairing; one whose pairing is
  // still pending does.
  peer::Peer paired, asked;
  paired.public_key = "k1";
  paired.relay_device_id = "paired";
  asked.public_key = "k2";
  asked.relay_device_id = "asked";
  asked.pending = true;
  const std::vector<peer::Peer> peers = {paired, asked};
  for (const char* id : {"strict", "asked"}) EXPECT_TRUE(requires_pairing_entry(list, peers, id)) << id;
  // Each id fails one condition: "open" publishes "zorbel", "private" offers no hosting, "asleep"
  // is offline, "me" is this device, "paired" has a settled peer and "unknown" is not listed.
  for (const char* id : {"open", "private", "asleep", "me", "paired", "unknown"})
    EXPECT_FALSE(requires_pairing_entry(list, peers, id)) << id;
}

}  // namespace
}  // namespace mirvane::core::remote
