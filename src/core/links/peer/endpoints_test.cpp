/*
 * Checks how this device's addresses become an endpoint list, and how that list, a name, a key and
 * an optional secret become a code that reads back to the same parts. The classifying, listing and
 * status-reading functions take plain values, so tables of inputs cover them without a network.
 * Tests that need state use a peer store in a temporary directory or a temporary home, and the
 * tailscale program is replaced by short scripts put first on the search path.
 */
#include "core/links/peer/endpoints.h"

#include "base/base64.h"
#include "core/links/peer/peer_key.h"
#include "scoped_env.h"
#include "stand_in.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core::peer {
namespace {

// Gives each address the same interface name, so the list tests depend on the address bytes alone.
platform::InterfaceAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  platform::InterfaceAddress x;
  x.interface_name = "eth0";
  x.bytes = {a, b, c, d};
  return x;
}

TEST(Endpoints, AddressClassTable) {
  struct Case {
    std::array<uint8_t, 4> address;
    std::optional<NetKind> kind;
  } cases[] = {
      {{100, 100, 1, 2}, NetKind::tailscale}, {{100, 64, 0, 0}, NetKind::tailscale},
      {{100, 127, 255, 255}, NetKind::tailscale}, {{172, 31, 255, 1}, NetKind::lan},
      {{172, 16, 0, 1}, NetKind::lan},        {{10, 1, 2, 3}, NetKind::lan},
      {{192, 168, 0, 9}, NetKind::lan},
      // Any other address another machine may reach is offered too.
      {{100, 128, 0, 1}, NetKind::custom},    {{100, 63, 0, 1}, NetKind::custom},
      {{172, 15, 0, 1}, NetKind::custom},     {{172, 32, 0, 1}, NetKind::custom},
      {{192, 169, 0, 9}, NetKind::custom},    {{8, 8, 8, 8}, NetKind::custom},
      {{169, 254, 1, 1}, {}},                 {{127, 0, 0, 1}, {}},
      {{127, 1, 2, 3}, {}},                   {{0, 1, 2, 3}, {}},
      {{224, 0, 0, 1}, {}},                   {{255, 255, 255, 255}, {}},
  };
  // The octets are cast to int because a uint8_t would be printed as a character in the failure
  // message.
  for (const auto& c : cases)
    EXPECT_EQ(ipv4_address_kind(c.address), c.kind)
        << int(c.address[0]) << "." << int(c.address[1]) << "." << int(c.address[2]) << "."
        << int(c.address[3]);
}

TEST(Endpoints, ListOrderAndDuplicates) {
  platform::InterfaceAddress six;
  six.ipv6 = true;
  six.bytes = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::vector<platform::InterfaceAddress> addrs = {v4(127, 0, 0, 1), v4(192, 168, 1, 5), six,
                                                   v4(100, 101, 0, 7), v4(192, 168, 1, 5),
                                                   v4(10, 0, 0, 1)};
  auto eps = endpoints_from(std::string("box.tail.ts.net"), addrs, 47430);
  EXPECT_EQ(eps, (std::vector<Endpoint>{{"box.tail.ts.net", 47430, NetKind::tailscale},
                                        {"192.168.1.5", 47430, NetKind::lan},
                                        {"100.101.0.7", 47430, NetKind::tailscale},
                                        {"10.0.0.1", 47430, NetKind::lan},
                                        {"127.0.0.1", 47430, NetKind::custom}}));
  // A machine with no network still offers loopback, to another home of its
  // own; one with no interfaces at all offers nothing.
  EXPECT_EQ(endpoints_from(std::nullopt, {v4(127, 0, 0, 1), v4(169, 254, 3, 4)}, 1),
            (std::vector<Endpoint>{{"127.0.0.1", 1, NetKind::custom}}));
  EXPECT_TRUE(endpoints_from(std::nullopt, {}, 1).empty());
  // A ticket's list for a machine on the other end leaves loopback out.
  EXPECT_TRUE(endpoints_from(std::nullopt, {v4(127, 0, 0, 1)}, 1, Loopback::left_out).empty());
}

// A relay makes any list reach the network, even an empty one or loopback alone. Without it, a
// single non-loopback entry is enough, and a tailnet name counts as one.
TEST(Endpoints, WhoCanUseACode) {
  const Endpoint lo{"127.0.0.1", 1, NetKind::custom}, lan{"192.168.1.5", 1, NetKind::lan},
      name{"box.tail.ts.net", 1, NetKind::tailscale};
  struct Case {
    std::vector<Endpoint> eps;
    bool relay;
    CodeReach reach;
  } cases[] = {
      {{lan, lo}, false, CodeReach::network},     {{name}, false, CodeReach::network},
      {{lo}, false, CodeReach::this_computer},    {{lo}, true, CodeReach::network},
      {{}, false, CodeReach::nowhere},            {{}, true, CodeReach::network},
  };
  // The failure message is the list size followed directly by the relay flag, so "20" means two
  // endpoints and no relay.
  for (const auto& c : cases) EXPECT_EQ(code_reach(c.eps, c.relay), c.reach) << c.eps.size() << c.relay;
}

TEST(Endpoints, EmptyWhileTheListenerIsNotBound) {
  mirvane::testing::TempDir dir;
  PeerStore store(dir.path() / "wumbra-peers.json", {});
  store.set_tailnet_name("box.tail.ts.net");
  // The tailnet name is already set at this point, so the empty list can only come from the listen
  // port not being set yet.
  EXPECT_TRUE(local_endpoints(store).empty());
  store.set_listen_port(4000);
  auto eps = local_endpoints(store);
  ASSERT_FALSE(eps.empty());
  // Only the first entry is compared, because the entries after it depend on the interfaces of the
  // machine running the test.
  EXPECT_EQ(eps[0], (Endpoint{"box.tail.ts.net", 4000, NetKind::tailscale}));
}

// Only final dots are dropped, so "..." leaves nothing and gives no name. An underscore, a
// non-ASCII letter, a DNSName that is not a string, a missing member and text that is not JSON all
// give none as well.
TEST(Endpoints, TailnetNameTable) {
  struct Case {
    std::string json;
    std::optional<std::string> name;
  } cases[] = {
      {R"({"Self":{"DNSName":"box.tail1234.ts.net."}})", "box.tail1234.ts.net"},
      {R"({"Self":{"DNSName":"localhost."},"Other":1})", "localhost"},
      {R"({"Self":{"DNSName":"a_b.ts.net"}})", std::nullopt},
      {R"({"Self":{"DNSName":"b\u00e9.ts.net"}})", std::nullopt},
      {R"({"Self":{"DNSName":"..."}})", std::nullopt},
      {R"({"Self":{"DNSName":7}})", std::nullopt},
      {R"({"Self":{}})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tailnet_name_from_status(c.json), c.name) << c.json;
}

TEST(Endpoints, TailscaleStandInAnswersAndAHangingOneIsStopped) {
  mirvane::testing::TempDir dir;
  mirvane::testing::ScopedEnv env;
  // The stand-ins run with python3 from the usual PATH.
  env.set("PATH", dir.path().string() + ":" + platform::get_env("PATH").value_or("/usr/bin:/bin"));
  // Where a tailscale program is installed at this path it could answer with a real name, so the
  // check for no program is skipped there.
  if (!std::filesystem::exists("/usr/local/bin/tailscale")) {
    EXPECT_EQ(tailscale_dns_name(std::chrono::seconds(30)), std::nullopt) << "no program at all";
  }

  // The script asserts its exact arguments. A changed command line makes it exit with an error,
  // and the name expected below is then not returned.
  mirvane::testing::write_stand_in(
      dir.path(), "tailscale",
      "assert sys.argv[1:] == ['status', '--json', '--self', '--peers=false'], sys.argv\n"
      "print(json.dumps({'Self': {'DNSName': 'localhost.'}}))\n");
  EXPECT_EQ(tailscale_dns_name(std::chrono::seconds(60)), "localhost");

  mirvane::testing::write_stand_in(dir.path(), "tailscale", "sys.exit(1)\n");
  EXPECT_EQ(tailscale_dns_name(std::chrono::seconds(60)), std::nullopt);

  // A program that never ends is killed at the limit and gives no name.
  mirvane::testing::write_stand_in(dir.path(), "tailscale",
                                   "print(json.dumps({'Self': {'DNSName': 'late.'}}), flush=True)\n"
                                   "time.sleep(100000)\n");
  // The script flushes a well-formed name before it sleeps, so output that arrives before the
  // limit must not count unless the program also exits.
  EXPECT_EQ(tailscale_dns_name(std::chrono::milliseconds(300)), std::nullopt);
}

TEST(Descriptor, BodyMembersAndOmissions) {
  // A key in its text form is the prefix followed by the URL-safe Base64 of 32 bytes.
  const std::string pk = std::string(kPeerKeyPrefix) + base::base64url_encode(std::string(32, 'p'));
  struct Case {
    std::optional<std::string> dev, secret;
    std::string want_tail;
  } cases[] = {
      {std::nullopt, std::nullopt, "\"eps\":[[\"h\",1,\"lan\"]]}"},
      {"relay1", std::nullopt, "\"eps\":[[\"h\",1,\"lan\"]],\"dev\":\"relay1\"}"},
      {std::nullopt, std::string(16, '\0'),
       "\"eps\":[[\"h\",1,\"lan\"]],\"ps\":\"" + base::base64url_encode(std::string(16, '\0')) + "\"}"},
  };
  for (const auto& c : cases) {
    // The decoded JSON is compared as whole text, which fixes the member order and requires an
    // absent relay id or secret to be left out rather than written as null. Parsing the same text
    // then has to return the raw secret bytes, not their Base64 form.
    const std::string text =
        invite_text(descriptor_body("me", pk, {{"h", 1, NetKind::lan}}, c.dev, c.secret));
    auto json = base::base64url_decode(text.substr(kCodePrefix.size()));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, "{\"v\":1,\"name\":\"me\",\"pk\":\"" + pk + "\"," + c.want_tail);
    auto back = parse_authorization_code(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->secret, c.secret);
    EXPECT_EQ(back->relay_device_id, c.dev);
  }
}

TEST(Descriptor, NewCodeCarriesTheSecretInForce) {
  // Made before the first code, because the calls below go through the process-wide store and the
  // device's stored identity.
  mirvane::testing::TempHome home;
  const std::string first = peer_new_authorization_code();
  const std::string second = peer_new_authorization_code();
  auto code = parse_authorization_code(second);
  ASSERT_TRUE(code.ok());
  ASSERT_TRUE(code->secret);
  EXPECT_EQ(code->secret->size(), 16u);
  // The high four bits of byte 6 hold the UUID version, and the top two bits of byte 8 hold the
  // variant, binary 10, which is the 2 expected below.
  EXPECT_EQ((static_cast<uint8_t>((*code->secret)[6]) >> 4), 4) << "a version-4 UUID";
  EXPECT_EQ((static_cast<uint8_t>((*code->secret)[8]) >> 6), 2);
  EXPECT_EQ(peer_store().pairing_secret(), code->secret);
  // Making the second code replaced the secret, so the first code still parses but no longer
  // carries the one in force.
  EXPECT_NE(parse_authorization_code(first)->secret, code->secret);
  EXPECT_EQ(code->public_key, load_or_create_identity().public_key);
}

}  // namespace
}  // namespace mirvane::core::peer
