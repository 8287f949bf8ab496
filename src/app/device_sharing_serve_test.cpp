// Pairing lets the paired device in over its end-to-end link and nothing
// more: two real `mirvane serve` signed in to one account at the stand-in
// relay pair by code, in a network namespace with only `lo`. The test
// process is a third device of the account, minted at the relay as its
// operator could: it cannot open B's agent daemon through the relay until
// `mirvane device sharing on` on B, while A reaches it over the paired link
// whatever B's sharing is, except off.
#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "agent_daemon_ping.h"
#include "net_namespace.h"
#include "peer_pairing.h"
#include "relay_standin.h"
#include "run_async.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"
#include "wumbra/relay/relay_connect.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane {
namespace {

namespace asio = boost::asio;
namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildEnv;
using testing::ChildRun;
using testing::RelayStandIn;
using testing::run_mirvane;
using testing::ServeChild;
using testing::TempHome;

// The agent daemon of `device` through the relay, as a device of the
// account asks for it: "pong", or what went wrong.
asio::awaitable<std::string> ping_through_relay(wumbra::RelayClientRef client, std::string device) {
  auto ws = co_await wumbra::relay_connect(client, device, "zorbel");
  if (!ws) co_return "refused: " + wumbra::relay_refusal_message(ws.error());
  if (auto sent = co_await (*ws)->send(wumbra::RelayMessageKind::text, testing::kAgentDaemonPing); !sent)
    co_return "send: " + sent.error().full();
  for (;;) {
    auto msg = co_await (*ws)->receive();
    if (!msg) co_return "receive: " + msg.error().full();
    if (!*msg || (*msg)->kind == wumbra::RelayMessageKind::close) co_return "closed";
    auto answer = codec::parse((*msg)->payload);
    if (answer.ok() && testing::is_agent_daemon_pong(*answer)) {
      (*ws)->close();
      co_return "pong";
    }
  }
}

// A's agent-daemon stream to B over their paired link: "pong", or the error.
std::string ping_over_pairing(const ChildEnv& env_a, const std::string& b_peer) {
  codec::Value params = codec::Value::object();
  params.set("machine", codec::Value(b_peer));
  params.set("service", codec::Value("zorbel"));
  auto url = testing::service_call_as(env_a, "backend.open", std::move(params));
  if (!url.ok()) return "open: " + url.error().full();
  if (!url->is_string()) return "open: " + codec::to_json(*url).value();
  return testing::run_async(testing::ping_agent_daemon(url->as_string(), nullptr));
}

bool publishes_any_plain_service(const RelayStandIn& relay, const std::string& id) {
  for (const char* s : {"zorbel", "mirvane", "mirvane.pty", "mirvane.browser"})
    if (relay.online_with(id, s)) return true;
  return false;
}

TEST(DeviceSharingServe, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  RelayStandIn relay;
  TempHome a, b;
  const fs::path bin = testing::tailscale_stand_in(a.root());
  auto cred_a = relay.add_device("alpha-box"), cred_b = relay.add_device("beta-box"),
       cred_t = relay.add_device("minted-box");
  testing::relay_sign_in(a.home(), relay, cred_a);
  testing::relay_sign_in(b.home(), relay, cred_b);
  const ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin);
  ServeChild serve_a(a, env_a), serve_b(b, env_b);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_b.wait_ready()) << serve_b.err();
  const std::string id_b = cred_b["device_id"];

  const std::string b_peer = testing::pair_by_invitation(env_a, env_b, [&] { return serve_b.err(); });
  ASSERT_FALSE(b_peer.empty());

  // Paired and signed in, B carries only its end-to-end service on the
  // relay, and says so.
  ASSERT_TRUE(testing::poll_until([&] { return relay.online_with(id_b, "mirvane.e2e"); }))
      << relay.control("devices").dump() << serve_b.err();
  EXPECT_FALSE(publishes_any_plain_service(relay, id_b)) << relay.control("devices").dump();
  auto peers_b = base::read_file(b.home() / "wumbra-peers.json");
  ASSERT_TRUE(peers_b.ok());
  EXPECT_NE(nlohmann::json::parse(*peers_b)["share"], nlohmann::json(true)) << *peers_b;
  EXPECT_NE(run_mirvane({"devices"}, env_b).out.find("Sharing: strict (paired devices only"), std::string::npos);

  auto minted = wumbra::relay_client_create(
      relay.base(), wumbra::DeviceCredential{cred_t["account_id"].get<std::string>(),
                                              cred_t["device_id"].get<std::string>(),
                                              cred_t["device_token"].get<std::string>()});
  ASSERT_TRUE(minted.ok());
  EXPECT_TRUE(testing::run_async(ping_through_relay(*minted, id_b)).starts_with("refused: "));
  // The paired device is served over its link.
  std::string paired;
  EXPECT_TRUE(testing::poll_until([&] { return (paired = ping_over_pairing(env_a, b_peer)) == "pong"; }))
      << paired << serve_a.err() << serve_b.err();

  // Sharing on is the user's choice: now the account's devices are served
  // through the relay.
  ChildRun on = run_mirvane({"device", "sharing", "on"}, env_b);
  EXPECT_EQ(on.code, 0) << on.err;
  EXPECT_EQ(on.out, "Sharing: on (paired devices, and the account's devices through the relay)\n");
  ASSERT_TRUE(testing::poll_until([&] { return relay.online_with(id_b, "zorbel"); }))
      << relay.control("devices").dump() << serve_b.err();
  std::string through_relay;
  EXPECT_TRUE(testing::poll_until(
      [&] { return (through_relay = testing::run_async(ping_through_relay(*minted, id_b))) == "pong"; }))
      << through_relay << serve_b.err();
  auto state = testing::service_call_as(env_b, "devices.state");
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->find("sharing")->as_string(), "on");

  // Strict again: off the relay, the paired device still served.
  ChildRun strict = run_mirvane({"device", "sharing", "strict", "--json"}, env_b);
  EXPECT_EQ(strict.code, 0) << strict.err;
  EXPECT_EQ(strict.out, "\"strict\"\n");
  ASSERT_TRUE(testing::poll_until([&] {
    return relay.online_with(id_b, "mirvane.e2e") && !publishes_any_plain_service(relay, id_b);
  })) << relay.control("devices").dump();
  EXPECT_TRUE(testing::run_async(ping_through_relay(*minted, id_b)).starts_with("refused: "));
  EXPECT_EQ(ping_over_pairing(env_a, b_peer), "pong");

  // Off: no device at all.
  EXPECT_EQ(run_mirvane({"device", "sharing", "off"}, env_b).code, 0);
  const std::string refused = ping_over_pairing(env_a, b_peer);
  EXPECT_NE(refused.find("not sharing its agents"), std::string::npos) << refused;
  ChildRun bad = run_mirvane({"device", "sharing", "maybe"}, env_b);
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("sharing is on, off or strict, not `maybe`"), std::string::npos) << bad.err;
}

// Runs the test above in a fresh user and network namespace.
TEST(DeviceSharingServe, PairingSharesOverTheLinkAndTheRelayOnlyWhenChosen) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("DeviceSharingServe.InNamespace");
}

}  // namespace
}  // namespace mirvane
