// Two real `mirvane serve` processes pair by code and reach each other over
// the device port. They run in a network namespace with only `lo`, so the
// machine's own addresses never appear in their descriptors; a stand-in
// `tailscale` names the one address they share, "localhost".
#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "agent_daemon_ping.h"
#include "net_namespace.h"
#include "peer_pairing.h"
#include "platform/process.h"
#include "run_async.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

namespace mirvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildEnv;
using testing::ChildRun;
using testing::run_mirvane;
using testing::ServeChild;
using testing::TempHome;

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The id of the first paired device in the device list of `env`'s device.
std::string paired_device_id(const ChildEnv& env) {
  auto list = testing::service_call_as(env, "devices.list");
  if (!list.ok() || !list->is_array()) return {};
  for (const auto& d : list->as_array()) {
    const codec::Value* id = d.find("id");
    if (id && id->is_string() && id->as_string().starts_with("peer:")) return id->as_string();
  }
  return {};
}

// The whole road: an invite on B, `pair` on A, the request listed on B with
// the same verification string, `accept` on B, A confirmed by its check,
// then A's refresh reaching B directly and seeing that it shares with A:
// B serves its paired devices, though the invitation left its sharing with
// the account undecided.
TEST(PeerPairingServe, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  TempHome a, b;
  const fs::path bin = testing::tailscale_stand_in(a.root());
  fs::create_directories(b.home());
  // B has not decided about sharing yet.
  const ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin);
  ServeChild serve_a(a, env_a), serve_b(b, env_b);
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(serve_b.wait_ready()) << serve_b.err();

  ChildRun invite = run_mirvane({"invite"}, env_b);
  ASSERT_EQ(invite.code, 0) << invite.err;
  const std::string code = first_line(invite.out);
  ASSERT_TRUE(code.starts_with("mirvane1.")) << invite.out;
  // Sharing with the account stays as it was: nothing of it is stored.
  auto peers_b = base::read_file(b.home() / "wumbra-peers.json");
  EXPECT_FALSE(peers_b.ok() && std::regex_search(*peers_b, std::regex(R"("share":\s*true)"))) << *peers_b;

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

  // The router on A opens B's agent daemon over the paired link: A's
  // service hands this process a loopback WebSocket bridged to it.
  const std::string b_id = paired_device_id(env_a);
  ASSERT_TRUE(b_id.starts_with("peer:")) << b_id;
  auto open = [&] {
    codec::Value params = codec::Value::object();
    params.set("machine", codec::Value(b_id));
    params.set("service", codec::Value("zorbel"));
    return testing::service_call_as(env_a, "backend.open", std::move(params));
  };
  auto url = open();
  ASSERT_TRUE(url.ok()) << url.error().full() << serve_a.err() << serve_b.err();
  ASSERT_TRUE(url->is_string() && url->as_string().starts_with("ws://127.0.0.1:")) << codec::to_json(*url).value();
  EXPECT_EQ(testing::run_async(testing::ping_agent_daemon(url->as_string(), nullptr)), "pong")
      << serve_a.err() << serve_b.err();

  auto state_b = testing::service_call_as(env_b, "devices.state");
  ASSERT_TRUE(state_b.ok() && state_b->find("port") && state_b->find("port")->is_u64());
  const uint64_t port_b = state_b->find("port")->as_u64();

  // B killed while a stream runs: the stream ends on A's side, and A's
  // service keeps answering.
  auto second = open();
  ASSERT_TRUE(second.ok()) << second.error().full();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto streaming = testing::start_async(testing::ping_agent_daemon(second->as_string(), answered));
  EXPECT_TRUE(testing::poll_until([&] { return answered->load(); }));
  ::kill(serve_b.pid(), SIGKILL);
  EXPECT_EQ(streaming.get(), "pong, ended");
  EXPECT_EQ(run_mirvane({"requests"}, env_a).code, 0) << serve_a.err();

  // B back on its port with another key: A's link fails its handshake, so
  // nothing is opened there.
  ASSERT_TRUE(fs::remove(b.home() / "wumbra-identity.json"));
  ChildEnv env_b_again = env_b;
  env_b_again["MIRVANE_PEER_PORT"] = std::to_string(port_b);
  ServeChild serve_b_again(b, env_b_again);
  ASSERT_TRUE(serve_b_again.wait_ready()) << serve_b_again.err();
  auto refused = open();
  ASSERT_FALSE(refused.ok()) << codec::to_json(*refused).value();
  EXPECT_NE(refused.error().full().find("cannot reach"), std::string::npos) << refused.error().full();
  EXPECT_TRUE(testing::poll_until(
      [&] { return serve_b_again.err().find("paired connection from 127.0.0.1:") != std::string::npos; }))
      << serve_b_again.err();
  EXPECT_NE(paired_device_id(env_a), "");
}

// Runs the test above in a fresh user and network namespace.
TEST(PeerPairingServe, TwoServicesPairAndReachEachOther) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("PeerPairingServe.InNamespace");
}

}  // namespace
}  // namespace mirvane
