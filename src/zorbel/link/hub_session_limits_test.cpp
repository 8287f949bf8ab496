// One link task with shortened times against the stand-in hub: a hub that
// goes quiet, and one that never answers a pairing.
#include "hub_standin.h"
#include "run_async.h"
#include "temp_home.h"
#include "zorbel/daemon/daemon_test_support.h"
#include "zorbel/link/hub_session.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

class HubSessionLimits : public ::testing::Test {
 protected:
  mirvane::testing::TempDir dir;
  std::shared_ptr<DaemonState> state;
  TaskHandle task;

  void TearDown() override {
    task.stop();
    task.join_blocking();
  }

  void run(HubLink hub) {
    Config c;
    c.machine_id = "machine-1";
    c.hubs = {hub};
    state = std::make_shared<DaemonState>(mirvane::base::agent_runtime().executor(), "tok", c, 0,
                                          dir.path() / "zorbel");
    auto limits = std::make_shared<HubLinkLimits>();
    limits->keepalive = std::chrono::milliseconds(100);
    limits->silence = std::chrono::milliseconds(300);
    limits->pairing_reply = std::chrono::milliseconds(300);
    limits->env = [](const std::string&) { return std::optional<std::string>(); };
    std::shared_ptr<const HubLinkLimits> fixed = limits;
    auto s = state;
    task = TaskHandle::spawn(state->executor, [url = hub.url, s, fixed] {
      return connect_hub(url, s, fixed);
    });
  }

  bool status_is(const std::string& url, const std::string& want) {
    return testing::wait_until([&] { return state->hub_status_get(url) == want; });
  }
};

TEST_F(HubSessionLimits, AQuietHubIsDroppedAndTriedAgain) {
  mirvane::testing::HubStandIn hub(dir.path() / "hub", R"({"tokens":["t"],"mute":true})");
  HubLink h;
  h.url = hub.ws_url();
  h.token = "t";
  run(h);
  EXPECT_TRUE(status_is(h.url, "error: hub stopped responding (retry in 1s)"))
      << state->hub_status_get(h.url).value_or("none");
  // A hub that answers the pings keeps the link.
  hub.set_scenario(R"({"tokens":["t"]})");
  EXPECT_TRUE(testing::wait_until([&] { return hub.records("ws_open").size() >= 2; }));
  EXPECT_TRUE(status_is(h.url, "connected"));
}

TEST_F(HubSessionLimits, APairingWithoutReplyTimesOut) {
  mirvane::testing::HubStandIn hub(dir.path() / "hub",
                                   R"({"codes":{"1":"t"},"silent_pairing":true})");
  HubLink h;
  h.url = hub.ws_url();
  h.pair_code = "1";
  run(h);
  EXPECT_TRUE(status_is(h.url, "error: pairing timed out (retry in 1s)"))
      << state->hub_status_get(h.url).value_or("none");
}

}  // namespace
}  // namespace zorbel
