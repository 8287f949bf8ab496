/*
 * Checks the device-state report against a real store in a temporary home, first with nothing
 * stored and then after each setting has been given a value. The store's clock is a local
 * variable, so time moves only when the test moves it. A second test covers the
 * server-to-link-state mapping with a plain lookup function.
 */
#include "core/links/peer/peer_state.h"

#include "base/base64.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_port.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core::peer {
namespace {

std::string key(char fill) {
  return std::string(kPeerKeyPrefix) + base::base64url_encode(std::string(32, fill));
}

TEST(PeerDeviceState, GathersEachValueFromItsOwner) {
  mirvane::testing::TempDir dir;
  const auto home = dir.path() / ".mirvane-dev";
  mirvane::testing::ScopedEnv env;
  env.set("MIRVANE_PEER_PORT", "+5000");
  ASSERT_TRUE(peer_port_save_in(home, 47999).ok());
  auto now = PeerStore::Clock::time_point() + std::chrono::hours(2);
  PeerStore::Options o;
  // Captured by reference: adding to `now` later moves the store's clock too.
  o.now = [&] { return now; };
  PeerStore store(home / "wumbra-peers.json", o);

  auto empty = peer_device_state(store, key('m'), home);
  EXPECT_TRUE(empty.requests.empty());
  EXPECT_FALSE(empty.invite_left);
  EXPECT_EQ(empty.verified, 0u);
  EXPECT_FALSE(empty.hosting) << "undecided sharing is not hosting";
  EXPECT_EQ(empty.default_port, 47431);
  EXPECT_EQ(empty.configured_port, 47999);
  EXPECT_EQ(empty.port_override, 5000);
  EXPECT_FALSE(empty.port);

  store.add_pending(key('a'), "A", {}, std::nullopt);
  store.add_pending(key('b'), "B", {}, std::nullopt);
  store.mark_confirmed(key('b'));
  store.set_share_mode(1);
  // Must follow mark_confirmed, since set_strict stays off while no stored device is paired.
  store.set_strict(true);
  store.set_listen_port(47431);
  store.set_listen_error("TCP 47431: in use");
  store.set_authorization_secret(std::string(16, 's'));
  now += std::chrono::seconds(10);
  ASSERT_TRUE(store.push_pending_request({"Phone", key('p'), {}}));

  auto s = peer_device_state(store, key('m'), home);
  ASSERT_EQ(s.requests.size(), 1u);
  // The keys are given in the opposite order to peer_device_state, so this also checks that both
  // devices get the same code.
  EXPECT_EQ(s.requests[0], (PairRequestView{"Phone", key('p'), pairing_check_code(key('p'), key('m'))}));
  // 600 seconds of lifetime less the 10 the clock was moved.
  EXPECT_EQ(s.invite_left, std::chrono::seconds(590));
  // Two devices were added but only B was confirmed.
  EXPECT_EQ(s.verified, 1u);
  EXPECT_TRUE(s.hosting);
  EXPECT_TRUE(s.strict);
  EXPECT_EQ(s.port, 47431);
  EXPECT_EQ(s.listen_error, "TCP 47431: in use");
}

TEST(SshLinkStates, KeyedByServerIdOnlyWhereALinkExists) {
  std::function<std::optional<int>(const std::string&)> lookup = [](const std::string& device) {
    return device == "ssh:b" ? std::optional<int>(3) : std::nullopt;
  };
  auto states = ssh_link_states<int>({"a", "b", "c"}, lookup);
  EXPECT_EQ(states, (std::map<std::string, int>{{"b", 3}}));
}

}  // namespace
}  // namespace mirvane::core::peer
