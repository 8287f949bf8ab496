// The listeners of a real `mirvane serve` against peers that spend memory
// they have no right to: a first line that never ends, sent to each
// listener, and a flood of finished handshakes with unknown keys on the
// device port. Each is cut early, and the resident memory of the process
// behind the listener stays near where it was.
#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/control_socket/local_listener.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_store.h"
#include "memory_probe.h"
#include "peer_link_client.h"
#include "serve_child.h"
#include "service_call.h"
#include "wumbra/pipe/noise_crypto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildEnv;
using testing::poll_until;
using testing::EndlessLine;
using testing::Listener;
using testing::ResidentPeak;
using testing::ServeChild;
using testing::kMiB;

uint16_t port_of_url(const std::string& url) {
  // "ws://127.0.0.1:<port>/..."
  const auto colon = url.find(':', url.find("//") + 2);
  uint16_t port = 0;
  if (colon == std::string::npos) return 0;
  const char* begin = url.data() + colon + 1;
  std::from_chars(begin, url.data() + url.size(), port);
  return port;
}

// The loopback address of one of the service's own services.
uint16_t service_port(const ChildEnv& env, const std::string& service) {
  codec::Value params = codec::Value::object();
  params.set("service", codec::Value(service));
  auto url = testing::service_call_as(env, "backend.open", std::move(params));
  EXPECT_TRUE(url.ok() && url->is_string()) << service << ": " << (url.ok() ? codec::to_json(*url).value()
                                                                            : url.error().full());
  return url.ok() && url->is_string() ? port_of_url(url->as_string()) : 0;
}

std::optional<codec::Value> json_file(const fs::path& path) {
  auto text = base::read_file(path);
  if (!text.ok()) return std::nullopt;
  auto v = codec::parse_value(*text);
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

// The service's own environment: under the address sanitizer, freed blocks
// are kept aside before reuse (256 MiB of them by default), which would
// count as resident what is no longer held; a small quarantine keeps the
// figure close to what the service holds.
ChildEnv serve_env() {
  return {{"MIRVANE_PEER_PORT", "0"}, {"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=4"}};
}

uint16_t device_port(const ChildEnv& env) {
  uint16_t port = 0;
  EXPECT_TRUE(poll_until([&] {
    auto state = testing::service_call_as(env, "devices.state");
    if (!state.ok() || !state->find("port") || !state->find("port")->is_u64()) return false;
    port = static_cast<uint16_t>(state->find("port")->as_u64());
    return port != 0;
  }));
  return port;
}

// A peer that sends a 60 MiB first line is cut after the few KiB a
// listener reads before it knows who it talks to, and the process behind
// the listener holds no more than a few MiB more meanwhile.
TEST(ListenerMemoryServe, AnEndlessFirstLineIsCutEarlyAtEveryListener) {
  testing::TempHome home;
  fs::create_directories(home.home());
  // Browser use through the user's browser on: the bridge listens too.
  ASSERT_TRUE(base::write_file_atomic(home.home() / "automation.json", R"({"browser_use_enabled":true})").ok());
  ChildEnv env = testing::child_env(home);
  env["MIRVANE_PEER_PORT"] = "0";
  ServeChild serve(home, serve_env());
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  ASSERT_TRUE(poll_until([&] { return fs::exists(home.home() / "browser-bridge.json"); })) << serve.err();
  const pid_t service = serve.pid();

  std::vector<Listener> listeners = {
      {"control", core::local_socket_path(home.home() / "cli.json"), service},
      {"sync", service_port(env, "mirvane"), service},
      {"device port", device_port(env), service},
      {"browser host", service_port(env, "mirvane.browser"), service},
      {"browser bridge",
       static_cast<uint16_t>(json_file(home.home() / "browser-bridge.json")->find("port")->as_u64()), service},
      {"agent daemon", service_port(env, "zorbel"), service},
      {"terminals", service_port(env, "mirvane.pty"), service},
  };

  for (const auto& l : listeners) {
    SCOPED_TRACE(l.name);
    if (const auto* port = std::get_if<uint16_t>(&l.at)) {
      ASSERT_NE(*port, 0);
    }
    ResidentPeak memory(l.owner);
    ASSERT_GT(memory.start(), 0u);
    const EndlessLine line = testing::send_endless_line(l, 60 * kMiB);
    memory.stop();
    ASSERT_TRUE(line.connected);
    EXPECT_TRUE(line.cut) << line.sent << " bytes sent";
    // What the sockets' buffers hold on both sides, not the line.
    EXPECT_LT(line.sent, 16 * kMiB);
    EXPECT_LT(memory.grown(), 32 * kMiB) << "from " << memory.start() / 1024 << " KiB";
  }
  // The service still answers afterwards.
  EXPECT_EQ(testing::run_mirvane({"devices"}, env).code, 0) << serve.err();
}

// The device port under a flood of peers that finish the handshake with
// keys no one paired, in parallel: none is given the link's buffers, so
// the service's memory stays where it was, and a paired device is served
// in the middle of it.
TEST(ListenerMemoryServe, HandshakesWithUnknownKeysCostNoMemoryAndLeaveAPairedDeviceIn) {
  testing::TempHome home;
  fs::create_directories(home.home());
  // This device's identity and one paired device, on disk before the
  // service reads them.
  const auto identity = core::peer::load_or_create_identity_at(home.home() / "wumbra-identity.json");
  auto own = wumbra::keypair_from_private(core::peer::identity_private_key(identity));
  ASSERT_TRUE(own);
  const auto device = wumbra::generate_keypair().value();
  {
    core::peer::PeerStore::Options options;
    options.signed_in = [] { return false; };
    options.restart_hosting = [] {};
    options.unix_now = [] { return static_cast<uint64_t>(std::time(nullptr)); };
    core::peer::PeerStore store(home.home() / "wumbra-peers.json", std::move(options));
    const std::string key = core::peer::format_peer_public_key(device.public_key);
    store.add_pending(key, "paired", {}, std::nullopt);
    store.mark_confirmed(key);
  }
  ChildEnv env = testing::child_env(home);
  env["MIRVANE_PEER_PORT"] = "0";
  ServeChild serve(home, serve_env());
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const uint16_t port = device_port(env);
  ASSERT_NE(port, 0);

  // Connects from `from` and finishes the handshake as `as`.
  auto open_link = [&](const std::string& from, const wumbra::KeyPair& as) {
    wumbra::InitiateParams params;
    params.greeting = wumbra::kGreetingPaired;
    params.identity = as;
    params.responder_key = own->public_key;
    return testing::open_peer_link(port, from, std::move(params));
  };
  // The status request of the paired device, answered in full.
  auto served = [&] {
    auto link = open_link("127.0.0.1", device);
    return link && testing::peer_status_answered(*link);
  };
  ASSERT_TRUE(served()) << serve.err();

  ResidentPeak memory(serve.pid());
  // Eight strangers from addresses of their own, each trying handshake
  // after handshake with a fresh key and holding its last 12 links open
  // (more in all than the port lets wait for a key check), until the paired
  // device has been served amid them and 1500 handshakes finished: some
  // seconds of it. A try the port refuses or drops early is no failure (a
  // port that refused every one would end the flood after 150000 tries).
  std::atomic<bool> device_in{false};
  std::atomic<int> tries{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> strangers;
  for (int source = 2; source < 10; ++source) {
    strangers.emplace_back([&, from = "127.0.0." + std::to_string(source)] {
      std::vector<wumbra::PeerLink> held;
      while ((!device_in || finished < 1500) && tries < 150000) {
        ++tries;
        auto link = open_link(from, wumbra::generate_keypair().value());
        if (!link) continue;
        ++finished;
        held.push_back(std::move(*link));
        if (held.size() > 12) {
          held.front()->close();
          held.erase(held.begin());
        }
      }
      for (auto& l : held) l->close();
    });
  }
  const bool flooding = poll_until([&] { return finished >= 50; });
  const bool in_amid = flooding && testing::eventually([&] { return served(); });
  device_in = true;
  for (auto& t : strangers) t.join();
  memory.stop();
  ASSERT_TRUE(flooding) << serve.err();
  EXPECT_TRUE(in_amid) << serve.err();
  EXPECT_GE(finished.load(), 1500);
  // Link buffers of 512 KiB for the 64 links waiting for a key check would
  // be 32 MiB on top of what the handshakes leave behind; with them the
  // service grows some 50 MiB here, without them under 20. The bound keeps
  // a release build (about 36 MB at rest) well under 100 MB; a sanitized
  // one starts higher, hence a bound on the growth.
  EXPECT_LT(memory.grown(), 32 * kMiB) << "from " << memory.start() / 1024 << " KiB";
}

}  // namespace
}  // namespace mirvane
