// Real `mirvane serve` processes at the stand-in relay: two signed in to one
// account go online with their published services and list each other in
// `devices`; `link` joins an account; a server enrols through `service
// enroll-ssh`.
#include "base/files.h"
#include "relay_standin.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
  EXPECT_TRUE(relay.online_with(id_b, "zorbel"));
  EXPECT_FALSE(relay.online_with(id_a, "zorbel"));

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

// The relay gone: a device the last list showed online is shown offline,
// with the reason, rather than sharing until the next list that never
// comes.
TEST(AccountRelayServe, DevicesGoOfflineWhenTheRelayIsGone) {
  RelayStandIn relay;
  TempHome a, b;
  auto cred_a = relay.add_device("alpha-box"), cred_b = relay.add_device("beta-box");
  testing::relay_sign_in(a.home(), relay, cred_a);
  testing::relay_sign_in(b.home(), relay, cred_b);
  ASSERT_TRUE(base::write_file_atomic(b.home() / "wumbra-peers.json", "{\"share\":true}").ok());
  const ChildEnv env_a = device_env(a), env_b = device_env(b);
  ServeChild serve_a(a, env_a), serve_b(b, env_b);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_b.wait_ready()) << serve_b.err();
  std::string seen;
  ASSERT_TRUE(testing::poll_until([&] {
    seen = run_mirvane({"devices"}, env_a).out;
    return seen.find("beta-box (online, files can be sent and fetched)") != std::string::npos;
  })) << seen << serve_a.err();

  relay.stop();
  EXPECT_TRUE(testing::poll_until([&] {
    seen = run_mirvane({"devices"}, env_a).out;
    return seen.find("beta-box (offline: the relay") != std::string::npos;
  })) << seen << serve_a.err();
  EXPECT_EQ(seen.find("files can be sent"), std::string::npos) << seen;
  // A call to it fails at once, by its name, rather than at the end of the
  // relay's time limits.
  auto call = run_mirvane({"tasks", "--device", "beta-box"}, env_a);
  EXPECT_EQ(call.code, 1);
  EXPECT_NE(call.err.find("beta-box cannot be reached now"), std::string::npos) << call.err;
}

TEST(AccountRelayServe, LinkJoinsAloneAndThroughTheService) {
  RelayStandIn relay;
  TempHome alone, served;
  const ChildEnv env_alone = device_env(alone), env_served = device_env(served);

  auto usage = run_mirvane({"link", relay.base()}, env_alone);
  EXPECT_EQ(usage.code, 1);
  EXPECT_EQ(usage.err,
            "mirvane: give a relay url and a pairing code\nusage:\n"
            "  mirvane link <relay url> <pairing code>   join a relay with a pairing code\n");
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

// `mirvane service enroll-ssh` on a real `mirvane serve`, the way a server
// receives an invitation over SSH: the service joins the account at the
// stand-in relay, keeps a credential it holds for the same account, claims
// anew when the relay refused the old one, and undoes a claim that landed
// in another account.
testing::ChildRun enroll(const RelayStandIn& relay, const ChildEnv& env, const std::string& account,
                         const std::string& code) {
  nlohmann::json invitation = {{"server", relay.base()}, {"account_id", account}, {"code", code},
                               {"expires_at", 0}};
  return testing::run_child({MIRVANE_EXE, "service", "enroll-ssh"}, env, invitation.dump());
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

TEST(ServerEnrollServe, JoinsKeepsAndReclaims) {
  RelayStandIn relay;
  TempHome server;
  const ChildEnv env = device_env(server);
  ServeChild serve(server, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  // Not signed in: the invitation's code claims a device, which goes online
  // sharing with the account.
  relay.control("claim-code", {{"code", "pair-1"}, {"account", "acct-1"}});
  auto first = enroll(relay, env, "acct-1", "pair-1");
  ASSERT_EQ(first.code, 0) << first.err << serve.err();
  const std::string id = trimmed(first.out);
  ASSERT_TRUE(id.starts_with("dev-")) << first.out;
  EXPECT_TRUE(testing::poll_until([&] { return relay.online_with(id, "mirvane"); }))
      << relay.control("devices").dump() << serve.err();
  auto wumbra = base::read_file(server.home() / "wumbra.json");
  ASSERT_TRUE(wumbra.ok());
  EXPECT_NE(wumbra->find(id), std::string::npos) << *wumbra;
  auto peers = base::read_file(server.home() / "wumbra-peers.json");
  ASSERT_TRUE(peers.ok());
  EXPECT_EQ(nlohmann::json::parse(*peers).value("share", false), true) << *peers;

  // Enrolled in the same account: the same id, and the code stays unused.
  relay.control("claim-code", {{"code", "pair-2"}, {"account", "acct-1"}});
  auto again = enroll(relay, env, "acct-1", "pair-2");
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(trimmed(again.out), id);
  EXPECT_EQ(relay.control("devices").size(), 1u);

  // Another account is refused before anything is claimed.
  auto other = enroll(relay, env, "acct-2", "pair-2");
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.err.find("this server is already linked to another account"), std::string::npos)
      << other.err;

  // The relay no longer accepts the held credential: a new device is
  // claimed and replaces it.
  relay.faults({{"http", {{{"method", "GET"}, {"path", "v1/me"}, {"status", 401},
                           {"body", R"({"error":"unauthorized"})"}}}}});
  auto reclaimed = enroll(relay, env, "acct-1", "pair-2");
  relay.faults(nlohmann::json::object());
  ASSERT_EQ(reclaimed.code, 0) << reclaimed.err << serve.err();
  const std::string new_id = trimmed(reclaimed.out);
  EXPECT_NE(new_id, id);
  EXPECT_TRUE(relay.control("devices").contains(new_id));
  auto replaced = base::read_file(server.home() / "wumbra.json");
  ASSERT_TRUE(replaced.ok());
  EXPECT_NE(replaced->find(new_id), std::string::npos) << *replaced;
}

TEST(ServerEnrollServe, RefusedAndForeignClaims) {
  RelayStandIn relay;
  TempHome server;
  const ChildEnv env = device_env(server);
  ServeChild serve(server, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  // A used or expired code.
  relay.faults({{"http", {{{"method", "POST"}, {"path", "v1/devices/claim"}, {"status", 404},
                           {"body", R"({"error":"no such code"})"}}}}});
  auto expired = enroll(relay, env, "acct-1", "gone");
  relay.faults(nlohmann::json::object());
  EXPECT_EQ(expired.code, 1);
  EXPECT_NE(expired.err.find("The invitation is invalid, used, or expired. Generate a new command in "
                             "Settings \u2192 Devices."),
            std::string::npos)
      << expired.err;

  // A code of another account: the claimed device is deleted again and
  // nothing is stored.
  relay.control("claim-code", {{"code", "pair-9"}, {"account", "acct-9"}});
  auto foreign = enroll(relay, env, "acct-1", "pair-9");
  EXPECT_EQ(foreign.code, 1);
  EXPECT_NE(foreign.err.find("the invitation belongs to another account"), std::string::npos) << foreign.err;
  EXPECT_TRUE(testing::poll_until([&] { return relay.control("devices").empty(); }))
      << relay.control("devices").dump();
  EXPECT_FALSE(std::filesystem::exists(server.home() / "wumbra.json"));
}

}  // namespace
}  // namespace mirvane
