// Two real `mirvane serve` processes signed in to one account at the
// stand-in relay: both go online there with their published services, and
// each lists the other in `devices`.
#include "base/files.h"
#include "relay_standin.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane {
namespace {

using testing::ChildEnv;
using testing::RelayStandIn;
using testing::run_mirvane;
using testing::ServeChild;
using testing::TempHome;

ChildEnv device_env(const TempHome& home) {
  ChildEnv env = testing::child_env(home);
  env["MIRVANE_PEER_PORT"] = "0";
  return env;
}

TEST(AccountRelayServe, TwoSignedInServicesSeeEachOtherInDevices) {
  RelayStandIn relay;
  TempHome a, b;
  auto cred_a = relay.add_device("alpha-box"), cred_b = relay.add_device("beta-box");
  testing::relay_sign_in(a.home(), relay, cred_a);
  testing::relay_sign_in(b.home(), relay, cred_b);
  // B shares with the account's devices; A leaves sharing undecided.
  ASSERT_TRUE(base::write_file_atomic(b.home() / "wumbra-peers.json", "{\"share\":true}").ok());
  const ChildEnv env_a = device_env(a), env_b = device_env(b);
  ServeChild serve_a(a, env_a), serve_b(b, env_b);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_b.wait_ready()) << serve_b.err();

  const std::string id_a = cred_a["device_id"], id_b = cred_b["device_id"];
  EXPECT_TRUE(testing::poll_until([&] { return relay.online_with(id_a, "mirvane.e2e"); }))
      << relay.control("devices").dump() << serve_a.err();
  EXPECT_TRUE(testing::poll_until([&] { return relay.online_with(id_b, "mirvane.pty"); }))
      << relay.control("devices").dump() << serve_b.err();
  EXPECT_TRUE(relay.online_with(id_b, "mirvane.host"));
  EXPECT_FALSE(relay.online_with(id_a, "mirvane.host"));
  EXPECT_FALSE(relay.online_with(id_b, "zorbel"));

  std::string seen_by_a, seen_by_b;
  EXPECT_TRUE(testing::poll_until([&] {
    seen_by_a = run_mirvane({"devices"}, env_a).out;
    return seen_by_a.find("beta-box (online, ") != std::string::npos;
  })) << seen_by_a << serve_a.err();
  EXPECT_TRUE(testing::poll_until([&] {
    seen_by_b = run_mirvane({"devices"}, env_b).out;
    return seen_by_b.find("alpha-box (online, not sharing") != std::string::npos;
  })) << seen_by_b << serve_b.err();

  // The token was never in a log line.
  EXPECT_EQ(serve_a.err().find(cred_a["device_token"].get<std::string>()), std::string::npos);
  EXPECT_EQ(serve_a.err().find("the relay connection stopped"), std::string::npos) << serve_a.err();
}

TEST(AccountRelayServe, LinkJoinsAloneAndThroughTheService) {
  RelayStandIn relay;
  TempHome alone, served;
  const ChildEnv env_alone = device_env(alone), env_served = device_env(served);

  auto usage = run_mirvane({"link", relay.base()}, env_alone);
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(usage.err, "usage: mirvane link <relay url> <pairing code>\n");
  auto refused = run_mirvane({"link", relay.base(), "nope"}, env_alone);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "mirvane: relay returned 400: unknown claim code\n");
  EXPECT_FALSE(std::filesystem::exists(alone.home() / "wumbra.json"));

  // Alone: the credential file, token sealed; nothing else.
  relay.control("claim-code", {{"code", "pair-1"}, {"account", "acct-1"}});
  auto linked = run_mirvane({"link", relay.base(), "  pair-1 "}, env_alone);
  ASSERT_EQ(linked.code, 0) << linked.err;
  EXPECT_TRUE(linked.out.starts_with("linked as ")) << linked.out;
  auto file = base::read_file(alone.home() / "wumbra.json");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->find("tok-"), std::string::npos) << *file;
  EXPECT_NE(file->find("\"account\": null"), std::string::npos) << *file;

  // Through a running service: it goes online at once.
  ServeChild serve(served, env_served);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  relay.control("claim-code", {{"code", "pair-2"}, {"account", "acct-1"}});
  auto joined = run_mirvane({"link", relay.base(), "pair-2"}, env_served);
  ASSERT_EQ(joined.code, 0) << joined.err << serve.err();
  const auto open = joined.out.rfind('(');
  ASSERT_NE(open, std::string::npos) << joined.out;
  const std::string id = joined.out.substr(open + 1, joined.out.find(')') - open - 1);
  EXPECT_TRUE(testing::poll_until([&] { return relay.online_with(id, "echo"); }))
      << relay.control("devices").dump() << serve.err();
}

}  // namespace
}  // namespace mirvane
