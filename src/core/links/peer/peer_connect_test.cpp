#include "core/links/peer/peer_connect.h"

#include "core/links/peer/peer_key.h"
#include "run_async.h"
#include "temp_home.h"
#include "wumbra/pipe/noise_crypto.h"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <string>

namespace mirvane::core::peer {
namespace {

// A paired device that cannot be reached directly, with no relay: the
// error names it as the user does and says why.
TEST(PeerConnect, AnUnreachableDeviceIsNamedAndTheReasonGiven) {
  testing::TempHome home;
  const std::string key = format_peer_public_key(wumbra::generate_keypair().value().public_key);
  // A loopback port that was free a moment ago: nothing listens there.
  uint16_t closed = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    closed = a.local_endpoint().port();
  }
  const std::string tail = "; both machines need the same Wi-Fi or Tailscale network, or the same account";
  struct Case {
    const char* name;
    std::optional<std::string> alias;
    std::vector<Endpoint> endpoints;
    std::string want;
  } cases[] = {
      {"no address, empty alias", std::string(), {}, "cannot reach laptop directly (no address)" + tail},
      {"no address, alias", std::string("Work laptop"), {}, "cannot reach Work laptop directly (no address)" + tail},
      {"a refused address", std::nullopt, {{"127.0.0.1", closed}}, "cannot reach laptop directly (refused)" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    peer.public_key = key;
    peer.name = "laptop";
    peer.alias = c.alias;
    peer.endpoints = c.endpoints;
    auto got = testing::run_async(peer_connect(peer, false));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full(), c.want);
  }
}

}  // namespace
}  // namespace mirvane::core::peer
