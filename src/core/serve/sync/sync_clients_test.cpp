// What the sync pulls hand the hub from a device's replies.
#include "core/serve/sync/sync_clients.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/links/peer/peer_store.h"
#include "core/links/sync/sync_state.h"
#include "temp_home.h"
#include "eventually.h"
#include "run_async.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// A device's bot list reads in either form of its record, the object with
// `bots` and `groups` or the array of the two, and reaches the hub.
TEST(SyncPulls, ABotListReadsInBothForms) {
  const std::string bot =
      R"({"id":"bot_far","name":"Far","avatar":"a","agent":"codex","access":"edit","created_at":1})";
  const std::string replies[] = {
      R"({"bots":[)" + bot + "]}",
      "[[" + bot + "],[]]",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    testing::HubFixture f;
    sync_state_reset_for_tests();
    DeviceCall call = [&](const std::string&, std::string, codec::Value) -> asio::awaitable<base::Result<codec::Value>> {
      co_return *codec::parse(reply);
    };
    mirvane::testing::run_async(sync_pull_bots("peer:a", call));
    auto mirrored = [&] {
      f.loop.run_for(std::chrono::milliseconds(5));
      return f.read([](const HubState& s) {
        return s.store.bots.size() == 1 && s.store.bots[0].id == "bot_far" && s.store.bots[0].device == "peer:a";
      });
    };
    EXPECT_TRUE(mirvane::testing::eventually(mirrored));
  }
  sync_state_reset_for_tests();
}

// A device whose machine information says it updates itself is marked as a
// headless server in the paired-devices store; any other answer leaves the
// mark alone.
TEST(SyncPulls, MachineInfoMarksSelfUpdatingDevicesAsServers) {
  mirvane::testing::TempHome home;
  sync_state_reset_for_tests();
  struct Case {
    const char* device;
    const char* reply;
    bool server;
    std::optional<std::string> version;
  } cases[] = {
      {"peer:s", R"({"version":"1.2.0","self_update":true})", true, "1.2.0"},
      {"peer:d", R"({"version":"","self_update":false})", false, std::nullopt},
      {"peer:y", R"({"version":"1.0","self_update":"yes"})", false, "1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    DeviceCall call = [&](const std::string&, std::string method,
                          codec::Value) -> asio::awaitable<base::Result<codec::Value>> {
      EXPECT_EQ(method, "machine.info");
      co_return *codec::parse(c.reply);
    };
    mirvane::testing::run_async(sync_pull_machine_info(c.device, call));
    EXPECT_EQ(peer::peer_store().is_server(c.device), c.server);
    auto recorded = sync_device_version(c.device);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->version, c.version);
    EXPECT_EQ(recorded->self_update, c.server);
  }
  sync_state_reset_for_tests();
}

}  // namespace
}  // namespace mirvane::core
