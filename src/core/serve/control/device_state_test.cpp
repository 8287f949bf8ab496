// The device-state method through the administration dispatcher: the SSH
// servers' agent links appear under each server's id.
#include "core/serve/control/device_admin.h"

#include "base/codec/value.h"
#include "base/files.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/model/paths.h"
#include "core/model/ssh_records/servers.h"
#include "eventually.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core::remote {
namespace {

namespace codec = base::codec;

// Runs `devices.state` through the dispatcher and returns only its `ssh_connections` member. A
// failed call is recorded by the EXPECT, then the early return keeps `state->` from being used on
// an error; an absent member gives a default Value.
codec::Value connections() {
  auto state = testing::run_async(device_admin_dispatch("devices.state", codec::Value::object()));
  EXPECT_TRUE(state.ok()) << state.error().full();
  if (!state.ok()) return codec::Value();
  const codec::Value* c = state->find("ssh_connections");
  return c ? *c : codec::Value();
}

TEST(DeviceState, SshConnectionsHoldEachServersAgentLink) {
  testing::TempHome home;
  std::filesystem::create_directories(app_home_dir());
  // Nothing listens on port 1: the link to "a" fails at once.
  ASSERT_TRUE(base::write_file_atomic(ssh_json_path(), R"({"servers":[
    {"id":"a","name":"Alpha","host":"127.0.0.1","port":1},
    {"id":"b","name":"Beta","host":"127.0.0.1","port":1}]})")
                  .ok());
  // Both servers are loaded before the first check, so the empty result below means that no link
  // exists, not that the file went unread.
  ASSERT_EQ(ssh_servers_list().size(), 2u);
  EXPECT_TRUE(connections().as_object().empty()) << "no server has an agent link yet";

  // Asking for the client of "ssh:a" starts its link. The failure arrives later, so the state is
  // polled, and `c` keeps the last answer for the checks after the loop.
  auto client = agent_bridge_client(std::string("ssh:a"), kZorbelService);
  codec::Value c;
  ASSERT_TRUE(testing::eventually([&] {
    c = connections();
    const codec::Value* a = c.find("a");
    return a && a->is_object() && a->find("Failed");
  }));
  EXPECT_EQ(c.as_object().size(), 1u) << "a server without a link is left out";
  EXPECT_FALSE(c.find("a")->find("Failed")->as_string().empty());
  agent_bridge_forget_device("ssh:a");
}

}  // namespace
}  // namespace mirvane::core::remote
