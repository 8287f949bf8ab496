// Two real `mirvane serve` processes pair by code and reach each other over
// the device port. They run in a network namespace with only `lo`, so the
// machine's own addresses never appear in their descriptors; a stand-in
// `tailscale` names the one address they share, "localhost".
#include "base/files.h"
#include "net_namespace.h"
#include "platform/process.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnv;
using testing::ChildRun;
using testing::run_mirvane;
using testing::ServeChild;
using testing::TempHome;

// The environment of one device: its homes, the stand-in's folder first on
// PATH, a device port the system picks.
ChildEnv device_env(const TempHome& home, const fs::path& bin) {
  ChildEnv env = testing::child_env(home);
  const char* path = std::getenv("PATH");
  env["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  env["MIRVANE_PEER_PORT"] = "0";
  return env;
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The whole road: an invite on B, `pair` on A, the request listed on B with
// the same verification string, `accept` on B, A confirmed by its check,
// then A's refresh reaching B directly and seeing that it shares: the
// invitation switched B's sharing on.
TEST(PeerPairingServe, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  TempHome a, b;
  const fs::path bin = testing::tailscale_stand_in(a.root());
  fs::create_directories(b.home());
  // B has not decided about sharing yet.
  const ChildEnv env_a = device_env(a, bin), env_b = device_env(b, bin);
  ServeChild serve_a(a, env_a), serve_b(b, env_b);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_b.wait_ready()) << serve_b.err();

  ChildRun invite = run_mirvane({"invite"}, env_b);
  ASSERT_EQ(invite.code, 0) << invite.err;
  const std::string code = first_line(invite.out);
  ASSERT_TRUE(code.starts_with("mirvane1.")) << invite.out;
  auto peers_b = base::read_file(b.home() / "wumbra-peers.json");
  ASSERT_TRUE(peers_b.ok()) << peers_b.error().full();
  EXPECT_TRUE(std::regex_search(*peers_b, std::regex(R"("share":\s*true)"))) << *peers_b;

  // A damaged code is refused before anything is contacted.
  ChildRun damaged = run_mirvane({"pair", code.substr(0, code.size() - 6)}, env_a);
  EXPECT_NE(damaged.code, 0);

  ChildRun paired;
  std::thread pairing([&] { paired = run_mirvane({"pair", code}, env_a); });
  std::string listed;
  const bool requested = testing::poll_until([&] {
    listed = run_mirvane({"requests"}, env_b).out;
    return listed.find("  code ") != std::string::npos;
  });
  if (requested) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listed, m, std::regex("^(.*)  code ([A-Z0-9]{4}-[A-Z0-9]{4})")));
    ChildRun accepted = run_mirvane({"accept", m[2].str()}, env_b);
    EXPECT_EQ(accepted.code, 0) << accepted.err;
    EXPECT_NE(accepted.out.find("Connected to"), std::string::npos) << accepted.out;
    pairing.join();
    EXPECT_EQ(paired.code, 0) << paired.err;
    // Both sides show the one verification string.
    EXPECT_NE(paired.out.find("it shows the code " + m[2].str()), std::string::npos) << paired.out;
    EXPECT_NE(paired.out.find("it can reach this machine now"), std::string::npos) << paired.out;
  } else {
    pairing.join();
    FAIL() << "no request reached B: " << paired.err << serve_b.err();
  }
  EXPECT_NE(run_mirvane({"requests"}, env_b).out.find("No device is asking to connect"),
            std::string::npos);

  // A's refresh loop pings B over the link and records that B shares.
  std::string devices;
  EXPECT_TRUE(testing::poll_until(
      [&] {
        devices = run_mirvane({"devices"}, env_a).out;
        return devices.find("(online, files can be sent and fetched)") != std::string::npos;
      },
      std::chrono::seconds(120)))
      << devices << serve_a.err() << serve_b.err();
  EXPECT_EQ(serve_a.err().find("paired connection from"), std::string::npos) << serve_a.err();
  EXPECT_EQ(serve_b.err().find("paired connection from"), std::string::npos) << serve_b.err();
}

// Runs the test above in a fresh user and network namespace.
TEST(PeerPairingServe, TwoServicesPairAndReachEachOther) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("PeerPairingServe.InNamespace");
}

}  // namespace
}  // namespace mirvane
