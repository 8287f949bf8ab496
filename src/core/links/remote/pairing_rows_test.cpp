// The pairing rows of the device administration methods: each hands one
// call to the peer store or the device link, with its parameter checks.
// Each test runs in its own process (ctest), on its own app home.
#include "base/codec/codec.h"
#include "core/links/peer/peer_port.h"
#include "core/links/peer/peer_store.h"
#include "core/serve/control/device_admin.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core::remote {
namespace {

base::Result<base::codec::Value> call(std::string method, const char* params = "{}") {
  return testing::run_async(device_admin_dispatch(std::move(method), *base::codec::parse_value(params)));
}

std::string error_of(std::string method, const char* params = "{}") {
  auto r = call(std::move(method), params);
  return r.ok() ? std::string("no error") : r.error().full();
}

TEST(PairingRows, RequestsAcceptDeclineUnpairAndCheck) {
  testing::TempHome home;
  auto& store = peer::peer_store();
  for (const char* m : {"devices.accept", "devices.decline", "devices.unpair", "devices.check"})
    EXPECT_EQ(error_of(m), "key is required") << m;
  EXPECT_EQ(error_of("devices.accept", R"({"key":"nobody"})"), "this pairing request is no longer pending");

  auto request = [](const char* name, const char* key) {
    peer::PendingPairRequest r{name, key, {}};
    r.invite.public_key = key;
    return r;
  };
  ASSERT_TRUE(store.push_pending_request(request("laptop", "key-a")));
  ASSERT_TRUE(store.push_pending_request(request("phone", "key-b")));
  auto accepted = call("devices.accept", R"({"key":"key-a"})");
  ASSERT_TRUE(accepted.ok()) << accepted.error().full();
  EXPECT_TRUE(accepted->is_null());
  EXPECT_TRUE(call("devices.decline", R"({"key":"key-b"})").ok());
  EXPECT_TRUE(store.pending_requests().empty());

  // An accepted device counts as accepted; an unknown key does not.
  EXPECT_EQ(call("devices.check", R"({"key":"key-a"})")->as_bool(), true);
  EXPECT_EQ(call("devices.check", R"({"key":"key-z"})")->as_bool(), false);
  // Strict needs a paired device.
  EXPECT_TRUE(call("devices.set_strict", R"({"enabled":true})").ok());
  EXPECT_TRUE(store.strict());
  EXPECT_TRUE(call("devices.unpair", R"({"key":"key-a"})").ok());
  EXPECT_EQ(call("devices.check", R"({"key":"key-a"})")->as_bool(), false);
}

// A listed name no row here serves is unknown, like any other.
TEST(PairingRows, NamesNoRowServesAreUnknown) {
  testing::TempHome home;
  EXPECT_EQ(error_of("devices.ssh_save"), "unknown method 'devices.ssh_save'");
  EXPECT_EQ(error_of("devices.nothing"), "unknown device administration method 'devices.nothing'");
}

TEST(PairingRows, InviteStrictAndPort) {
  testing::TempHome home;
  auto first = call("devices.invite");
  ASSERT_TRUE(first.ok()) << first.error().full();
  ASSERT_TRUE(first->is_string());
  auto second = call("devices.invite");
  ASSERT_TRUE(second.ok());
  EXPECT_NE(first->as_string(), second->as_string());

  EXPECT_EQ(error_of("devices.set_strict"), "enabled is required");
  // Without a paired device strict stays off.
  EXPECT_TRUE(call("devices.set_strict", R"({"enabled":true})").ok());
  EXPECT_FALSE(peer::peer_store().strict());

  struct Bad {
    const char* params;
    const char* error;
  };
  for (const Bad& b : {Bad{"70000", "invalid value: integer `70000`, expected a port from 0 to 65535"},
                       Bad{"\"8080\"", "invalid value: string \"8080\", expected a port from 0 to 65535"},
                       Bad{"-1", "invalid value: integer `-1`, expected a port from 0 to 65535"}})
    EXPECT_EQ(error_of("devices.save_port", b.params), b.error);
  EXPECT_FALSE(peer::peer_port_configured());
  ASSERT_TRUE(call("devices.save_port", "4242").ok());
  EXPECT_EQ(peer::peer_port_configured(), 4242);
  ASSERT_TRUE(call("devices.save_port", "null").ok());
  EXPECT_FALSE(peer::peer_port_configured());
}

TEST(PairingRows, PairWithAnUnreadableCodeFails) {
  testing::TempHome home;
  EXPECT_EQ(error_of("devices.pair"), "code is required");
  auto r = call("devices.pair", R"({"code":"not a code"})");
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace mirvane::core::remote
