// The device port against hostile neighbours: clients on other loopback
// addresses stand for other machines of the network.
#include "core/links/peer/peer_listener.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/peer/endpoints.h"
#include "core/links/peer/pairing_code.h"
#include "core/links/peer/peer_connect.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_store.h"
#include "eventually.h"
#include "idle_flood.h"
#include "peer_link_client.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/peer_handshake.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <openssl/rand.h>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;
using mirvane::testing::eventually;

class DevicePort : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIRVANE_PEER_PORT", "0");
    asio::co_spawn(base::agent_runtime().executor(), start_peer_listener(), asio::detached);
    ASSERT_TRUE(eventually([] { return peer_store().listen_port().has_value(); }));
    port_ = *peer_store().listen_port();
  }

  // A device this one is paired with.
  wumbra::KeyPair paired_device() {
    auto keys = wumbra::generate_keypair().value();
    const std::string key = format_peer_public_key(keys.public_key);
    peer_store().add_pending(key, "paired", {}, std::nullopt);
    peer_store().mark_confirmed(key);
    return keys;
  }

  // Connects from `from` and runs the initiator's handshake.
  base::Result<wumbra::PeerLink> open_link(const std::string& from, wumbra::InitiateParams params) {
    params.responder_key = local_key_pair().public_key;
    return mirvane::testing::open_peer_link(port_, from, std::move(params));
  }

  wumbra::InitiateParams paired_params(const wumbra::KeyPair& identity) {
    wumbra::InitiateParams p;
    p.greeting = wumbra::kGreetingPaired;
    p.identity = identity;
    return p;
  }

  // The status request of a paired device, answered in full.
  bool served(const wumbra::KeyPair& identity, const std::string& from = "127.0.0.1") {
    auto link = open_link(from, paired_params(identity));
    return link && mirvane::testing::peer_status_answered(*link);
  }

  mirvane::testing::TempHome home_;
  mirvane::testing::ScopedEnv env_;
  uint16_t port_ = 0;
};

TEST_F(DevicePort, UnknownKeysGetNoLinkBuffersAndAPairedDeviceIsServedAmongThem) {
  const auto device = paired_device();
  ASSERT_TRUE(served(device));
  const long before = mirvane::testing::resident_kib_now();
  // Finished handshakes with random keys, held open, from 8 sources.
  std::vector<wumbra::PeerLink> strangers;
  for (int source = 2; source < 10; ++source)
    for (int i = 0; i < 8; ++i) {
      auto link = open_link("127.0.0." + std::to_string(source), paired_params(wumbra::generate_keypair().value()));
      if (link) strangers.push_back(std::move(*link));
    }
  EXPECT_GE(strangers.size(), 48u);
  // A paired device is served while they hold on.
  EXPECT_TRUE(eventually([&] { return served(device); }));
  const long grown = mirvane::testing::resident_kib_now() - before;
  // 64 links of 512 KiB would be 32 MiB on top of what the handshakes
  // themselves leave resident (under the address sanitizer, its quarantine
  // of freed blocks: about 30 MiB here).
  EXPECT_LT(grown, 48 * 1024) << "KiB";
  for (auto& l : strangers) l->close();
}

TEST_F(DevicePort, IdleSocketsFromAFewSourcesDoNotKeepAPairedDeviceOut) {
  const auto device = paired_device();
  std::vector<std::unique_ptr<mirvane::testing::IdleFlood>> floods;
  for (int source = 2; source < 10; ++source)
    floods.push_back(std::make_unique<mirvane::testing::IdleFlood>(port_, 12, "127.0.0." + std::to_string(source)));
  auto held = [&] {
    std::size_t n = 0;
    for (auto& f : floods) n += f->still_open();
    return n;
  };
  bool ok = false;
  ASSERT_TRUE(eventually([&] {
    ok = served(device);
    return ok || held() == 0;
  }));
  EXPECT_TRUE(ok);
  // Served while the flood still held its sockets, not after the
  // deadline let them go.
  EXPECT_GT(held(), 0u);
}

TEST_F(DevicePort, WrongPairingCodesFromOneSourceAreCutOffWithOneLine) {
  const std::string code = peer_new_authorization_code();
  ASSERT_FALSE(code.empty());
  const auto secret = peer_store().pairing_secret();
  ASSERT_TRUE(secret.has_value());
  auto attempt = [&](const std::string& from, bool right) {
    wumbra::InitiateParams p;
    p.greeting = wumbra::kGreetingPairing;
    p.identity = wumbra::generate_keypair().value();
    wumbra::Key32 psk = peer_pairing_key(*secret);
    if (!right) RAND_bytes(psk.data(), static_cast<int>(psk.size()));
    p.psk = psk;
    auto link = open_link(from, std::move(p));
    if (link) (*link)->close();
    return link.ok();
  };
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(attempt("127.0.0.2", false));
  // The source is cut off, even with the right code; another is not.
  const bool after_streak = attempt("127.0.0.2", true);
  const bool other = attempt("127.0.0.3", true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(after_streak);
  EXPECT_TRUE(other);
  std::size_t lines = 0;
  for (auto at = log.find("wrong authorization codes from 127.0.0.2"); at != std::string::npos;
       at = log.find("wrong authorization codes from 127.0.0.2", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST_F(DevicePort, HandshakeFailuresAreLoggedOnceAMinuteForEachSource) {
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) {
    asio::io_context io;
    tcp::socket s(io);
    s.open(tcp::v4());
    s.bind({asio::ip::make_address("127.0.0.4"), 0});
    s.connect({asio::ip::make_address("127.0.0.1"), port_});
    // A greeting this port does not serve.
    asio::write(s, asio::buffer(std::string("Z")));
    char c;
    boost::system::error_code ec;
    s.read_some(asio::buffer(&c, 1), ec);
    EXPECT_TRUE(ec) << "the service answered a greeting it does not serve";
  }
  std::string log;
  EXPECT_TRUE(eventually([&] {
    log += ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return log.find("paired connection from 127.0.0.4") != std::string::npos;
  }));
  log += ::testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (auto at = log.find("paired connection from 127.0.0.4"); at != std::string::npos;
       at = log.find("paired connection from 127.0.0.4", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

}  // namespace
}  // namespace mirvane::core::peer
