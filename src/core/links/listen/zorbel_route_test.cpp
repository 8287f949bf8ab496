// The agent daemon's route on the sync listener: only the relay carrier's
// token opens it, a process without a daemon refuses it, and with a daemon
// every message passes unchanged both ways (the stand-in's garbage too).
#include "core/links/listen/sync_listener.h"
#include "core/links/listen/sync_listener_testing.h"
#include "core/links/zorbel_bridge/link_test_fixture.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/agents/isolated_homes.h"
#include "core/links/zorbel_bridge/zorbel_daemon.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using testing::ListenerClient;
using testing::parse_listener_address;

struct ZorbelRoute : LinkFixture {
  void TearDown() override {
    sync_listener_stop();
    LinkFixture::TearDown();
  }
};

TEST_F(ZorbelRoute, OnlyTheRelayCarrierReachesTheDaemonAndMessagesPassUnchanged) {
  const auto core = parse_listener_address(*sync_listener_address(SyncCarrier::core));
  const auto relay = parse_listener_address(*sync_listener_address(SyncCarrier::relay));
  const auto peer = parse_listener_address(*sync_listener_address(SyncCarrier::peer));
  const std::string& port = core.port;
  // No daemon in this process yet.
  EXPECT_EQ(ListenerClient(port).handshake("/zorbel?token=" + relay.token), 503u);
  start_stand_in("garbage");
  struct Case {
    std::string target;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"/zorbel?token=" + core.token, 403},
      {"/zorbel?token=" + peer.token, 403},
      {"/zorbel?token=" + relay.token + "x", 403},
      {"/zorbel", 403},
      {"/zorbel?token=" + relay.token, 101},
      {"/zorbel?a=1&token=" + relay.token, 101},
  };
  for (const auto& c : cases) EXPECT_EQ(ListenerClient(port).handshake(c.target), c.status) << c.target;

  ListenerClient c(port);
  ASSERT_EQ(c.handshake("/zorbel?token=" + relay.token), 101u);
  c.send(R"({"type":"request","id":"5","method":"machine.info","params":{}})");
  // The stand-in's noise first, as it sent it, then the reply.
  EXPECT_EQ(c.read(), "not json {");
  EXPECT_EQ(c.read(), R"({"type": "something else"})");
  EXPECT_EQ(c.read(), R"({"type": "response", "id": "999999", "result": 1})");
  EXPECT_EQ(c.read(), R"({"type": "response", "id": "5", "result": {"method": "machine.info"}})");
}

// What comes in through the route is another device's: the real daemon
// behind it keeps its file methods off the sign-in credentials.
TEST_F(ZorbelRoute, TheDaemonKeepsTheRelaysFileCallsOffTheCredentials) {
  const fs::path key = home.user() / ".ssh" / "id_ed25519";
  fs::create_directories(key.parent_path());
  ASSERT_TRUE(base::write_file_atomic(key, "key\n").ok());
  set_hosts_agents(true);
  ASSERT_TRUE(service_daemon_start(zorbel_daemon_starter()).ok());
  const auto core = parse_listener_address(*sync_listener_address(SyncCarrier::core));
  const auto relay = parse_listener_address(*sync_listener_address(SyncCarrier::relay));
  ListenerClient c(core.port);
  ASSERT_EQ(c.handshake("/zorbel?token=" + relay.token), 101u);
  std::string path;
  base::codec::append_json_string(path, key.native());
  c.send(R"({"type":"request","id":"1","method":"fs.read","params":{"path":)" + path + R"(,"encoding":"utf8"}})");
  const std::string reply = c.read();
  EXPECT_NE(reply.find("not shared"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("key\\n"), std::string::npos) << reply;
}

}  // namespace
}  // namespace mirvane::core
