/*
 * Checks the decoders of device_records on literal JSON, both the values they yield and the
 * replies they refuse. The first test runs a table over the port fields and compares exact error
 * messages; the second follows the account, sign-in, request, code and SSH members through one
 * full reply, then through smaller ones; the last covers the two single-record decoders.
 */
#include "desktop/settings/device_records.h"

#include "base/codec/parse.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Takes the parse result without checking it, so the text passed in has to be well-formed JSON;
// replies meant to fail must fail in the decoder instead.
codec::Value json(std::string_view text) { return codec::parse(text).value(); }

// Each row gives a reply, the expected error, and the expected ports in the order default,
// configured, override, listening. The rows pin down that null and absent members are alike, that
// a configured 0 reads as none, and that a port sent as the string "47100" is refused even though
// its digits are in range.
TEST(DeviceRecords, StatePortFields) {
  struct Case {
    const char* reply;
    const char* error;  // empty: decodes
    uint16_t default_port;
    std::optional<uint16_t> configured, override_, port;
  };
  const std::vector<Case> cases = {
      {R"({"default_port":47100,"configured_port":null,"port_override":null,"port":47100,"listen_error":null})", "",
       47100, std::nullopt, std::nullopt, 47100},
      {R"({"default_port":47100,"configured_port":9000,"port_override":9100,"port":null})", "", 47100, 9000, 9100,
       std::nullopt},
      {R"({"default_port":47100,"configured_port":0})", "", 47100, std::nullopt, std::nullopt, std::nullopt},
      {R"({"configured_port":9000})", "devices.state: `default_port` is missing", 0, {}, {}, {}},
      {R"({"default_port":70000})", "devices.state: `default_port` is not a port", 0, {}, {}, {}},
      {R"({"default_port":"47100"})", "devices.state: `default_port` is not a port", 0, {}, {}, {}},
      {R"({"default_port":1,"listen_error":5})", "devices.state: `listen_error`: invalid type: integer `5`, expected a string", 0, {}, {}, {}},
      {R"([1,2])", "devices.state: the reply is not an object", 0, {}, {}, {}},
  };
  for (const Case& c : cases) {
    auto r = device_service_state_from_value(json(c.reply));
    // Tests the first character, so an empty string selects the success path. Rows that expect an
    // error skip the port comparisons, and their port columns are mere filler.
    if (*c.error) {
      ASSERT_FALSE(r.ok()) << c.reply;
      EXPECT_EQ(r.error().message(), c.error) << c.reply;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.reply << ": " << r.error().message();
    EXPECT_EQ(r->default_port, c.default_port) << c.reply;
    EXPECT_EQ(r->configured_port, c.configured) << c.reply;
    EXPECT_EQ(r->port_override, c.override_) << c.reply;
    EXPECT_EQ(r->port, c.port) << c.reply;
  }
}

// The reply as the service writes it.
TEST(DeviceRecords, StateAccountLoginRequestsAndCode) {
  // Two levels of `account` are at play: the outer record is present, while the account inside it
  // is null and must decode as empty without failing the record.
  auto r = device_service_state_from_value(json(R"({
    "account":{"server":"relay.example","device_id":"d1","account":null,"host":{"Failed":"no route"}},
    "login":{"Failed":"denied"},
    "requests":[{"name":"Laptop","public_key":"k1","code":"ABCD-1234"}],
    "invite_left":{"secs":61,"nanos":500},
    "verified":2,"hosting":true,"strict":false,"ssh_connections":{},
    "default_port":47100,"configured_port":null,"port_override":null,"port":null,"listen_error":"in use"})"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE(r->account);
  EXPECT_EQ(r->account->server, "relay.example");
  EXPECT_FALSE(r->account->account);
  EXPECT_EQ(r->account->host.kind, HostStatus::Kind::Failed);
  EXPECT_EQ(r->account->host.text, "no route");
  EXPECT_EQ(r->login.kind, LoginStatus::Kind::Failed);
  EXPECT_EQ(r->login.text, "denied");
  ASSERT_EQ(r->requests.size(), 1u);
  EXPECT_EQ(r->requests[0], (PairRequest{"Laptop", "k1", "ABCD-1234"}));
  // The 500 nanoseconds are dropped, not rounded up to 62.
  EXPECT_EQ(r->invite_left_secs, 61u);
  EXPECT_EQ(r->verified, 2u);
  EXPECT_TRUE(r->hosting);
  EXPECT_EQ(r->listen_error, "in use");

  // Here the outer `account` is null, which leaves the whole record unset, and the absent
  // `requests` gives an empty list. The sign-in state arrives as a bare string, without the object
  // form used for a failure.
  auto idle = device_service_state_from_value(json(R"({"account":null,"login":"Pending","default_port":1})"));
  ASSERT_TRUE(idle.ok()) << idle.error().message();
  EXPECT_FALSE(idle->account);
  EXPECT_EQ(idle->login.kind, LoginStatus::Kind::Pending);
  EXPECT_TRUE(idle->requests.empty());

  auto ssh = device_service_state_from_value(
      json(R"({"default_port":1,"ssh_connections":{"a":"Connecting","b":"Connected","c":{"Failed":"refused"}}})"));
  ASSERT_TRUE(ssh.ok()) << ssh.error().message();
  // Whole-map equality also catches an extra entry, or a text left on a state that carries none.
  EXPECT_EQ(ssh->ssh_connections,
            (std::map<std::string, SshConnState>{{"a", {SshConnState::Kind::Connecting, {}}},
                                                 {"b", {SshConnState::Kind::Connected, {}}},
                                                 {"c", {SshConnState::Kind::Failed, "refused"}}}));

  // In turn: an unknown connection state, an array in place of the object, a failure whose text is
  // a number, the same two mistakes for the sign-in, and account and request records lacking
  // required members. Each reply includes `default_port`, so its absence cannot be what makes the
  // decoding fail.
  for (const char* bad : {R"({"default_port":1,"ssh_connections":{"a":"Up"}})",
                          R"({"default_port":1,"ssh_connections":["a"]})",
                          R"({"default_port":1,"ssh_connections":{"a":{"Failed":2}}})",
                          R"({"default_port":1,"login":"Waiting"})", R"({"default_port":1,"login":{"Failed":1}})",
                          R"({"default_port":1,"account":{"server":"s"}})",
                          R"({"default_port":1,"requests":[{"name":"x"}]})"})
    EXPECT_FALSE(device_service_state_from_value(json(bad)).ok()) << bad;
}

TEST(DeviceRecords, PairRequestAndUpdateOutcome) {
  auto p = pair_request_from_value(json(R"({"name":"Desk","public_key":"pk","code":"12345678"})"));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->code, "12345678");
  EXPECT_FALSE(pair_request_from_value(json(R"({"name":"Desk"})")).ok());
  auto u = update_outcome_from_value(json(R"({"status":"restarting","version":"0.2.0"})"));
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->version, "0.2.0");
  // A null reply is refused here, whereas a null member inside `devices.state` merely counts as
  // absent.
  EXPECT_FALSE(update_outcome_from_value(json("null")).ok());
}

}  // namespace
}  // namespace mirvane::desktop
