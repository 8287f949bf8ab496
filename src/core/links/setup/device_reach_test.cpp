// A paired device that its direct link reaches counts as reachable for the
// remote feed before any agent link to it exists: its follow task and its
// fetches go ahead instead of ending as offline.
#include "core/links/live/remote_feed.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store.h"
#include "core/links/zorbel_bridge/client.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mirvane::core {
namespace {

peer::DirectStatus measured(std::optional<uint32_t> rtt, bool share) {
  peer::DirectStatus s;
  s.rtt_ms = rtt;
  s.share = share;
  s.measured_at = std::chrono::steady_clock::now();
  return s;
}

TEST(DeviceReach, PairedDeviceOverItsDirectLinkIsReachableWithoutAnAgentLink) {
  mirvane::testing::TempHome home;
  struct Case {
    const char* key;
    bool confirmed;
    std::optional<peer::DirectStatus> direct;
    bool reachable;
  } cases[] = {
      {"reach-direct", true, measured(12, true), true},
      {"reach-no-round-trip", true, measured(std::nullopt, true), false},
      {"reach-not-sharing", true, measured(12, false), false},
      {"reach-never-probed", true, std::nullopt, false},
      {"reach-pending", false, measured(12, true), false},
  };
  peer::PeerStore& store = peer::peer_store();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string device = peer::peer_device_id(c.key);
    store.add_pending(c.key, c.key, {}, std::nullopt);
    if (c.confirmed) store.mark_confirmed(c.key);
    if (c.direct) store.set_direct_status(c.key, *c.direct);
    ASSERT_FALSE(agent_bridge_client_ready(device));
    EXPECT_EQ(remote_device_reachable(device), c.reachable);
    EXPECT_EQ(remote_device_reach(device), c.reachable ? Reach::Connecting : Reach::Unavailable);
  }
  EXPECT_FALSE(remote_device_reachable("unknown-device"));
}

}  // namespace
}  // namespace mirvane::core
