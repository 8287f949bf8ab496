// The agent bridge names a paired device in its messages by the name the
// user knows it by: the alias given here, else the device's own name.
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/local_service.h"
#include "eventually.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <atomic>

namespace mirvane::core {
namespace {

using mirvane::testing::eventually;

// A link that takes requests and never answers them.
struct MuteLink : AgentBridgeLink {
  std::atomic<int> sent{0};
  base::Status send_request(std::uint64_t, std::string_view, const base::codec::Value&) override {
    ++sent;
    return {};
  }
  void close() override {}
};

// The text a request waiting on `device`'s agent service gets when the
// device is forgotten.
std::string removed_text(const std::string& device) {
  auto client = agent_bridge_client(device, kZorbelService);
  // Its first attempt ends before the link is put in place by hand.
  EXPECT_TRUE(eventually([&] { return client->link_state().kind == LinkState::Kind::Failed; }));
  auto mute = std::make_shared<MuteLink>();
  client->set_link(mute);
  auto rx = agent_bridge_call(client, "machine.info", base::codec::Value::object());
  EXPECT_TRUE(eventually([&] { return mute->sent.load() == 1; }));
  agent_bridge_forget_device(device);
  auto reply = agent_bridge_recv(rx);
  if (reply.ok()) return "(answered)";
  return reply.error().full();
}

TEST(DeviceLabels, PairedDevicesAreNamedByAliasElseByTheirName) {
  mirvane::testing::TempHome home;
  AgentBridgeTimers saved = agent_bridge_timers();
  auto t = saved;
  t.first_backoff = std::chrono::minutes(10);
  agent_bridge_set_timers(t);

  const std::string key = "label-test-key";
  const std::string device = peer::peer_device_id(key);
  peer::peer_store().add_pending(key, "Studio Mac", {}, std::nullopt);
  peer::peer_store().mark_confirmed(key);
  EXPECT_EQ(device_display_name(device), "Studio Mac");
  EXPECT_EQ(removed_text(device), "Mirvane on Studio Mac was removed");

  peer::peer_store().set_alias(device, "Desk");
  EXPECT_EQ(device_display_name(device), "Desk");
  EXPECT_EQ(removed_text(device), "Mirvane on Desk was removed");

  // A device nobody knows keeps its id.
  peer::peer_store().forget(key);
  EXPECT_EQ(device_display_name(device), device);
  agent_bridge_set_timers(saved);
}

}  // namespace
}  // namespace mirvane::core
