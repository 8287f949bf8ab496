// What the sync pulls hand the hub from a device's replies.
#include "core/serve/sync/sync_clients.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/links/sync/sync_state.h"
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

}  // namespace
}  // namespace mirvane::core
