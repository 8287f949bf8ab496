/*
 * Feeds device lists to the desktop's reader as JSON text. Entries are built from two templates,
 * an object and a positional array, each left without its closing bracket so that a case can
 * append members or values before closing it. The first test runs a table of lists that either
 * read or fail with an exact message; the second looks at the decoded fields.
 */
#include "desktop/service/device_list.h"

#include "base/codec/parse.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Has neither `self_update` nor `server`, so the plain form also shows that an entry reads without
// them.
constexpr const char* kObject =
    R"({"id":"peer:1","name":"Box","app":null,"is_self":false,"via_account":true,"account_online":true,)"
    R"("shares":false,"peer":null,"requires_pairing":false,"direct":null,"relay_rtt":null,)"
    R"("last_seen_at":null,"ssh":false,"version":null)";

// The object with `drop` taken out and `tail` added at the end.
std::string with(const std::string& tail, const std::string& drop = "") {
  std::string o = kObject;
  // `drop` must match the text of kObject exactly, trailing comma included: when it is not found,
  // erase throws std::out_of_range.
  if (!drop.empty()) o.erase(o.find(drop), drop.size());
  return o + tail + "}";
}

// 14 positional values; more appended by the cases.
constexpr const char* kArray14 = R"(["peer:1","Box",null,false,true,true,false,null,false,null,null,null,false,null)";

TEST(DeviceList, ReadsTheEntriesAllOrNothing) {
  struct Case {
    std::string list;
    const char* error;  // null: reads
  } cases[] = {
      {"[]", nullptr},
      {"[" + with("") + "]", nullptr},
      {"[" + with(R"(,"self_update":true,"server":true,"extra":1)") + "]", nullptr},
      {R"([{"id":"x","name":"n","via_account":false,"account_online":false,"shares":false,)"
       R"("requires_pairing":false,"ssh":false}])",
       "missing field `is_self`"},
      {"[" + with(R"(,"relay_rtt":4294967296)", R"("relay_rtt":null,)") + "]",
       "invalid value: integer `4294967296`, expected u32"},
      {"[" + with(R"(,"relay_rtt":null)", R"("relay_rtt":null,)") + "]", nullptr},
      {"[" + with(R"(,"last_seen_at":1.5)", R"("last_seen_at":null,)") + "]",
       "invalid type: floating point `1.5`, expected i64"},
      {"[" + std::string(kArray14) + "]]", nullptr},
      {"[" + std::string(kArray14) + ",true,false]]", nullptr},
      {"[" + std::string(kArray14).substr(0, std::string(kArray14).rfind(',')) + "]]",
       "invalid length 13, expected struct Device with 16 elements"},
      {"[" + std::string(kArray14) + ",true,false,1]]", "invalid length 17, expected struct Device with 16 elements"},
      {"[" + with("") + "," + with("") + ",7]", "invalid type: integer `7`, expected struct Device"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  // The array cases sit on both sides of the limits: 14 and 16 values read, while 13 (kArray14 cut
  // at its last comma) and 17 (three added) fail. The relay_rtt of 4294967296 is 2^32, one more
  // than a u32 can hold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    auto v = codec::parse(c.list, codec::Keys::keep_repeated);
    ASSERT_TRUE(v.ok());
    auto r = desktop_devices_from_json_value(std::move(v).value());
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error().full();
    }
  }
}

TEST(DeviceList, ReadsTheValues) {
  // The two members are neighbours in kObject, so one `drop` string removes both before they are
  // added again with real values.
  auto v = codec::parse("[" + with(R"(,"last_seen_at":-1,"relay_rtt":12)", R"("relay_rtt":null,"last_seen_at":null,)") +
                        "]");
  ASSERT_TRUE(v.ok());
  auto r = desktop_devices_from_json_value(std::move(v).value());
  ASSERT_TRUE(r.ok()) << r.error().full();
  ASSERT_EQ(r->size(), 1u);
  const auto& d = r->front();
  EXPECT_EQ(d.last_seen_at, -1);
  EXPECT_EQ(d.relay_rtt, 12u);
  // Members absent from the entry read as false.
  EXPECT_FALSE(d.self_update);
  EXPECT_FALSE(d.server);
  EXPECT_TRUE(d.via_account);
}

}  // namespace
}  // namespace mirvane::desktop
