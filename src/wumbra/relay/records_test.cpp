#include "wumbra/relay/records.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

constexpr const char* kDevice =
    R"({"id":"d1","name":"laptop","online":true,"services":[{"name":"echo","kind":"ws"}],)"
    R"("created_at":5,"is_self":false})";

TEST(RelayRecords, DeviceOptionalsAbsentOrNullHaveNoValue) {
  for (std::string text : {std::string(kDevice),
                           std::string(R"({"id":"d1","name":"laptop","app":null,"online":true,)"
                                       R"("services":[],"created_at":5,"last_seen_at":null,)"
                                       R"("is_self":false,"extra":[1,{"x":2}]})")}) {
    auto d = read_relay_record<DeviceInfo>(text);
    ASSERT_TRUE(d) << text << ": " << d.error().full();
    EXPECT_FALSE(d->app.has_value());
    EXPECT_FALSE(d->last_seen_at.has_value());
    EXPECT_EQ(d->created_at, 5);
  }
}

TEST(RelayRecords, ReadsRefuseWhatBreaksTheRules) {
  struct Case {
    const char* what;
    std::string text;
    const char* error_part;
  } cases[] = {
      {"udp service fails the list",
       R"({"devices":[)" + std::string(kDevice) +
           R"(,{"id":"d2","name":"x","online":false,"services":[{"name":"x","kind":"udp"}],"created_at":1,"is_self":false}]})",
       "udp"},
      {"kind case matters", R"({"devices":[{"id":"d2","name":"x","online":false,"services":[{"name":"x","kind":"TCP"}],"created_at":1,"is_self":false}]})",
       "`tcp`"},
      {"missing member named", R"({"devices":[{"id":"d2","online":false,"services":[],"created_at":1,"is_self":false}]})",
       "name"},
      {"duplicate member", R"({"devices":[],"devices":[]})", "duplicate"},
      {"second value after the reply", R"({"devices":[]} {"devices":[]})", ""},
      {"fraction", R"({"devices":[{"id":"d2","name":"x","online":false,"services":[],"created_at":1.5,"is_self":false}]})",
       ""},
      {"exponent", R"({"devices":[{"id":"d2","name":"x","online":false,"services":[],"created_at":1e3,"is_self":false}]})",
       ""},
      {"above i64", R"({"devices":[{"id":"d2","name":"x","online":false,"services":[],"created_at":9223372036854775808,"is_self":false}]})",
       ""},
      {"wrong type", R"({"devices":{}})", ""},
  };
  for (const auto& c : cases) {
    auto r = read_relay_record<DeviceList>(c.text);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().full().find(c.error_part), std::string::npos) << c.what << ": " << r.error().full();
  }
  EXPECT_FALSE(read_relay_record<Ticket>(
      R"({"ticket":"t","expires_at":1,"device_id":"d","service":"echo","path":"/p"})"));
  EXPECT_FALSE(read_relay_record<PairingCode>(R"({"code":"c","expires_at":1.5})"));
  EXPECT_FALSE(read_relay_record<ErrorBody>(R"({"error":404})"));
  EXPECT_FALSE(read_relay_record<ErrorBody>(""));
}

TEST(RelayRecords, ArrayFormHoldsEveryValueInOrder) {
  auto t = read_relay_record<Ticket>(R"(["t1", 7, "d1", ["echo", "ws"], "/v1/s"]  )");
  ASSERT_TRUE(t) << t.error().full();
  EXPECT_EQ(t->ticket, "t1");
  EXPECT_EQ(t->service, (ServiceInfo{"echo", ServiceKind::ws}));
  EXPECT_EQ(t->path, "/v1/s");
  EXPECT_FALSE(read_relay_record<PairingCode>(R"(["c"])"));
  EXPECT_FALSE(read_relay_record<PairingCode>(R"(["c", 1, 2])"));
  auto w = read_relay_record<WhoAmI>(R"(["a","d","n",null])");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->app);
}

TEST(RelayRecords, WritersAreCompactInListedOrder) {
  EXPECT_EQ(relay_record_json(ClaimRequest{"c1", "laptop", std::nullopt}),
            R"({"code":"c1","device_name":"laptop"})");
  EXPECT_EQ(relay_record_json(ClaimRequest{"c1", "laptop", "mirvane"}),
            R"({"code":"c1","device_name":"laptop","app":"mirvane"})");
  EXPECT_EQ(relay_record_json(TicketRequest{"", ""}), R"({"device":"","service":""})");
  EXPECT_EQ(relay_record_json(RenameRequest{"a\"b"}), R"({"name":"a\"b"})");
  EXPECT_EQ(relay_record_json(ServiceInfo{"mirvane.e2e", ServiceKind::tcp}),
            R"({"name":"mirvane.e2e","kind":"tcp"})");
  DeviceCredential cred{"a", "d", "t"};
  EXPECT_EQ(relay_record_json(cred), R"({"account_id":"a","device_id":"d","device_token":"t"})");
  auto back = read_relay_record<DeviceCredential>(relay_record_json(cred));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cred);
}

}  // namespace
}  // namespace wumbra
